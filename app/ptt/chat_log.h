// The channel's chat log: the line format, the chat row the window stores
// for a received line or for the user's own join and leave, and the append
// to a rich edit. The log window itself belongs to the chat page; the page
// is reached through PttChatLog, so the window works with any chat page.
#pragma once

#include "app/records/channel_records.h"
#include "app/session/session_account.h"
#include "platform/ui/afxwin.h"

// "<date> <time> <name>\n<message>" (local date and time in the locale's
// short forms).
CString ChatLogLine(const SYSTEMTIME& local, const CString& name, const CString& message);
// The row of the chat table for one line.
ChatMessageInfo MakeChatRow(const SYSTEMTIME& local, const CString& userId, const CString& userName,
                            const CString& message, int isChat, int isSender, const PTTChannelInfo& channel,
                            const SessionAccount& account);
// Appends one line in 9 points and the colour, after a line break unless
// the log is empty, and scrolls the new lines into view. Nothing when the
// handle is not a window.
void WriteEditLog(HWND richedit, const CString& text, COLORREF colour);

constexpr COLORREF kChatColour = RGB(65, 105, 225);
constexpr COLORREF kNoticeColour = RGB(0, 0, 0);

// What the PTT window needs of its chat page.
class PttChatLog {
 public:
  virtual ~PttChatLog() = default;
  // The rich edit of the log (null: none).
  virtual HWND LogWindow() = 0;
  // The page shows today's lines (so a new line is appended at once).
  virtual bool ShowsToday() = 0;
  // One more unread line; shown: the PTT window is on screen.
  virtual void CountUnread(bool shown) = 0;
  // The chat page became the selected page: nothing is unread any more.
  virtual void Activate() = 0;
  // A new session: the log and the input line are emptied.
  virtual void Clear() = 0;
};
