// The HTTP control API: what a request path does. "/client" asks the relay
// client manager for a connection, "/info" collects the servers' status
// elements, "/disconnect" ends a session, "/UpdateCfg" reloads the
// configuration; other paths go to the host's registered callbacks. The
// XML replies carry request values escaped (CDATA kept closed).
#pragma once

#include <string>

#include "streaming/server/http_head.h"
#include "streaming/task/event.h"

class IHttpApiSession {
 public:
  virtual ~IHttpApiSession() = default;
  virtual const tHttpRequestHead& Request() const = 0;
  virtual DWORD Address() const = 0;
  virtual DWORD Sid() const = 0;
  virtual void SetReply(const std::string& body) = 0;
  virtual int& PendingAnswers() = 0;
  virtual std::string* InfoSlots() = 0;  // ten slots
};

// 1 handled, 0 bad request (the reply body is then the 400 text).
int HttpDispatch(IHttpApiSession& session);
// 0 refuses the event (the session ends).
int HttpAnswer(IHttpApiSession& session, const taskhandler::tEvent* ev);
std::string HttpTimeoutBody(const tHttpRequestHead& request);
// The reply to a request whose head does not fit the request buffer.
std::string HttpTooLargeBody();
// The HTTP status a reply body stands for: its error code when it is one of
// 400, 404, 408 and 413, 200 otherwise.
int HttpStatusOfReply(const std::string& reply);

// XML attribute text, and text for inside a CDATA section.
std::string XmlAttr(const std::string& text);
std::string XmlCdata(const std::string& text);
