// The two replies of a log-in that the login dialogs read: the discovery
// reply, which names the service server, and the channel configuration,
// which the dialog only checks for a leader before handing it on.
#pragma once

#include "app/records/server_info.h"
#include "platform/core/cstring.h"

// Reads the service elements of a discovery reply into server. Only a text
// that begins with "<?xml" or "<message>" and parses as XML is taken;
// otherwise the result is false and server is unchanged. The reply's path
// is message/response/Services/Service; that element and every following
// sibling element, whatever its name, fill the record in document order,
// each non-empty value replacing the one before (so fields a reply leaves
// out keep what an earlier reply gave). Name and NameLocal receive
// name_text, Description description_text (the UI texts "Data20" and
// "Data21"). A reply without that path is taken and changes nothing.
bool ParseDiscoveryReply(const CString& reply, const CString& name_text, const CString& description_text,
                         ServerInfo& server);

// Sets leader_count to 1 when the first element of the configuration that
// carries a "leader" attribute has a value beginning with "yes", else to 0.
// False, with the count 0, when the text does not parse as XML.
bool CheckChannelReply(const CString& reply, int& leader_count);
