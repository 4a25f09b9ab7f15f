/*
 * Formats chat messages as text for display, builds the row that records one, and appends coloured
 * text to a rich edit log; the three functions share no state, so a caller combines them itself.
 */
#include "app/ptt/chat_log.h"

CString ChatLogLine(const SYSTEMTIME& t, const CString& name, const CString& message) {
  CString line;
  line.Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d %s\n%s", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
              name.GetString(), message.GetString());
  return line;
}

ChatMessageInfo MakeChatRow(const SYSTEMTIME& t, const CString& userId, const CString& userName,
                            const CString& message, int isChat, int isSender, const PTTChannelInfo& channel,
                            const SessionAccount& account) {
  ChatMessageInfo row;
  row.isSender = isSender;
  row.isChat = isChat;
  row.userId = userId;
  row.userName = userName;
  // Zero padding keeps text order equal to time order: 9:05:07 becomes 09:05:07, which sorts
  // before 10:00:00.
  row.time.Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  row.channelId = channel.ID;
  row.channelName = channel.Name;
  row.serverName = account.serverName.c_str();
  // The chat table lists a day per discovery server (clips go by the relay's
  // IP instead): a row filed under another address is never listed again.
  row.serverAddress = account.discoveryAddress.c_str();
  row.serverId = account.serverId.c_str();
  row.message = message;
  return row;
}

void WriteEditLog(HWND richedit, const CString& text, COLORREF colour) {
  if (richedit == nullptr || !::IsWindow(richedit)) return;
  CRichEditCtrl* log = static_cast<CRichEditCtrl*>(CWnd::FromHandle(richedit));
  CString insert = text;
  // The break goes before the new text, so the log never starts with an empty line.
  if (log->GetTextLength() > 0) insert = CString("\n") + text;
  // Taken before the insertion; three lines growing to five scroll the view down by two.
  const int lines_before = log->GetLineCount();
  const long end = log->GetTextLength();
  // An empty selection at the end makes ReplaceSel append instead of overwriting what the user had
  // selected.
  log->SetSel(end, end);
  CHARFORMAT cf{};
  log->GetSelectionCharFormat(cf);
  cf.dwMask = CFM_SIZE | CFM_BOLD | CFM_UNDERLINE | CFM_COLOR;
  cf.dwEffects = 0;  // not bold, not underlined, the colour given (not automatic)
  // In twips, twentieths of a point: 180 is 9 points.
  cf.yHeight = 180;
  cf.crTextColor = colour;
  log->SetSelectionCharFormat(cf);
  log->ReplaceSel(insert, FALSE);
  log->LineScroll(log->GetLineCount() - lines_before);
}
