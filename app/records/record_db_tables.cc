// RecordDB: the Server, ConnectChannels and chat tables.
#include "app/records/record_db.h"
#include "app/records/record_db_internal.h"
#include "app/records/record_time.h"

namespace {

// There is no "if not exists" here, so creating over an existing table fails; ReplaceServers drops
// the old table first.
constexpr char kCreateServer[] =
    "create table Server (_id INTEGER PRIMARY KEY, DiscoveryServerAddr TEXT, ServerID TEXT, ServerPass TEXT, "
    "authType TEXT, Description TEXT, ID TEXT, IP TEXT, Name TEXT, NameLocal TEXT, Notification TEXT, "
    "NotificationLocal TEXT, Port TEXT, URL TEXT)";
// ID is an INTEGER column although ChannelKey binds the ID as text. SQLite's column affinity turns
// digits into a number both on insert and in a comparison, so a row filed with "42" is stored as
// 42 and still matches "42".
constexpr char kCreateConnectChannels[] =
    "create table ConnectChannels (_id INTEGER PRIMARY KEY, DiscoveryServerAddr TEXT, ID INTEGER, Name TEXT, "
    "URL TEXT, Border INTEGER)";
constexpr char kCreateChat[] =
    "create table chat (_id INTEGER PRIMARY KEY, isSender INTEGER, isChat INTEGER, userId TEXT, userName TEXT, "
    "time TEXT, channelId TEXT, channelName TEXT, serverName TEXT, serverAddress TEXT, serverId TEXT, "
    "message TEXT, reserved1 INTEGER, reserved2 INTEGER, reserved3 TEXT, reserved4 TEXT)";
// ChatRow reads the fields by their position in this list, so a column added or moved here must
// change its numbers there as well.
constexpr char kChatColumns[] =
    "_id, isSender, isChat, userId, userName, time, channelId, channelName, serverName, serverAddress, serverId, "
    "message, reserved1, reserved2, reserved3, reserved4";

// The key of a connected-channel row, after "where".
constexpr char kChannelKey[] = "DiscoveryServerAddr = ? and ID = ? and Name = ? and URL = ?";

using record_db_detail::kChatDayIndex;
using record_db_detail::LayerError;

SqlValue Text(const CString& text) { return SqlText(text.str()); }

// A column without text (a null pointer) becomes an empty string, so the row readers need no null
// check of their own.
CString Column(const CppSQLite3Query& row, int column) {
  const char* text = row.FieldText(column);
  return CString(text != nullptr ? text : "");
}

// The values stand in the order of the placeholders of kChannelKey, which is also the order of the
// first four columns in the ConnectChannels insert. Changing one order means changing all three.
SqlParams ChannelKey(const LoginInfo& login, const PTTChannelInfo& channel) {
  return {Text(login.Address), Text(channel.ID), Text(channel.Name), Text(channel.URL)};
}

ChatMessageInfo ChatRow(const CppSQLite3Query& row) {
  ChatMessageInfo c;
  c._id = row.FieldInt(0);
  c.isSender = row.FieldInt(1);
  c.isChat = row.FieldInt(2);
  c.userId = Column(row, 3);
  c.userName = Column(row, 4);
  const CString time = Column(row, 5);
  // A stored text that does not parse as a time is handed out as it stands, so one odd row does
  // not make the whole day unreadable.
  c.time = CString(UtcToLocalTime(time.str()).value_or(time.str()));
  c.channelId = Column(row, 6);
  c.channelName = Column(row, 7);
  c.serverName = Column(row, 8);
  c.serverAddress = Column(row, 9);
  c.serverId = Column(row, 10);
  c.message = Column(row, 11);
  c.reserved1 = row.FieldInt(12);
  c.reserved2 = row.FieldInt(13);
  c.reserved3 = Column(row, 14);
  c.reserved4 = Column(row, 15);
  return c;
}

}  // namespace

// SQLite refuses a "begin" inside an open transaction, so a body must not call InTransaction
// again. The body must also let its exceptions out: one swallowed inside it would lead to a commit
// of half the work.
template <class Body>
void RecordDB::InTransaction(Body&& body) {
  // The immediate form asks for the write lock at once, so a database locked by another connection
  // fails here, before the body has done anything. It stands outside the try because a failed
  // begin leaves nothing to roll back.
  db_.RunStatement("begin immediate");
  try {
    body();
    // The commit belongs inside the try: when it fails as busy, the transaction is still open and
    // the rollback below has to end it.
    db_.RunStatement("commit");
  } catch (...) {
    try {
      db_.RunStatement("rollback");
    } catch (const CppSQLite3Exception&) {
      // SQLite has rolled back by itself already.
    }
    // The first error goes on to Run, which records it for LastError(); an error of the rollback
    // itself would hide the real cause.
    throw;
  }
}

// The table is dropped and made anew instead of emptied, so a table with other columns is brought
// to the current layout too. SQLite rolls back drop and create like any other change.
bool RecordDB::ReplaceServers(const LoginInfo& login) {
  return Run(false, [&] {
    // One transaction, so a failure leaves the previous row in place.
    InTransaction([&] {
      if (TableExists("Server")) db_.RunStatement("drop table Server");
      db_.RunStatement(kCreateServer);
      const ServerInfo& s = login.server;
      // Two different IDs go into the row: ServerID takes the log-in's loginId, while ID takes the
      // server's own ID.
      db_.RunStatement(
          "insert into Server(DiscoveryServerAddr, ServerID, ServerPass, authType, Description, ID, IP, Name, "
          "NameLocal, Notification, NotificationLocal, Port, URL) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {Text(login.Address), Text(login.loginId), SqlText(""), Text(s.authType), Text(s.Description), Text(s.ID),
           Text(s.IP), Text(s.Name), Text(s.NameLocal), Text(s.Notification), Text(s.NotificationLocal),
           Text(s.Port), Text(s.URL)});
    });
    return true;
  });
}

// Works without Run, so errors reach the caller as exceptions and the caller must already hold the
// database lock. That lets FileConnectChannels use it in a transaction and AddConnectChannel use
// it alone. False means only that the row was there, whether or not its slot was updated.
bool RecordDB::AddOrUpdateConnectChannel(const LoginInfo& login, int slot, const PTTChannelInfo& channel,
                                         bool update_existing) {
  if (!TableExists("ConnectChannels")) db_.RunStatement(kCreateConnectChannels);
  // A query that is at its end straight away found no row with this key.
  if (!db_.RunQuery(std::string("select _id from ConnectChannels where ") + kChannelKey, ChannelKey(login, channel))
           .AtEnd()) {
    if (update_existing) UpdateBorder(login, slot, channel);
    return false;
  }
  SqlParams values = ChannelKey(login, channel);
  // The slot comes fifth, after the four key values, to match Border at the end of the column
  // list.
  values.push_back(SqlInt(slot));
  db_.RunStatement("insert into ConnectChannels(DiscoveryServerAddr, ID, Name, URL, Border) values(?, ?, ?, ?, ?)",
                   values);
  return true;
}

void RecordDB::UpdateBorder(const LoginInfo& login, int slot, const PTTChannelInfo& channel) {
  // Here the slot comes first, since "Border = ?" precedes the key's placeholders in the
  // statement.
  SqlParams params{SqlInt(slot)};
  for (auto& value : ChannelKey(login, channel)) params.push_back(std::move(value));
  db_.RunStatement(std::string("update ConnectChannels set Border = ? where ") + kChannelKey, params);
}

bool RecordDB::AddConnectChannel(const LoginInfo& login, int slot, const PTTChannelInfo& channel) {
  return Run(false, [&] { return AddOrUpdateConnectChannel(login, slot, channel, false); });
}

// A missing table is created empty and gives false without an error. True means that the update
// ran, which is also the case when no row had the key.
bool RecordDB::UpdateConnectChannelBorder(const LoginInfo& login, int slot, const PTTChannelInfo& channel) {
  return Run(false, [&] {
    if (!TableExists("ConnectChannels")) {
      db_.RunStatement(kCreateConnectChannels);
      return false;
    }
    UpdateBorder(login, slot, channel);
    return true;
  });
}

// Calls the throwing helper and not AddConnectChannel, whose own Run would turn a failure into
// false and let the transaction commit the rest. When two entries share a key, the later one wins:
// slots 2 and then 5 leave one row with Border 5. An empty list succeeds and changes nothing.
bool RecordDB::FileConnectChannels(const LoginInfo& login, const std::vector<SlotChannel>& rows) {
  return Run(false, [&] {
    InTransaction([&] {
      for (const SlotChannel& row : rows) AddOrUpdateConnectChannel(login, row.slot, row.channel, true);
    });
    return true;
  });
}

// Matches the address and ID only, not the full kChannelKey, so rows filed under an earlier name
// or URL of the channel go as well.
bool RecordDB::DeleteConnectChannel(const LoginInfo& login, const PTTChannelInfo& channel) {
  return Run(false, [&] {
    if (!TableExists("ConnectChannels")) return false;
    db_.RunStatement("delete from ConnectChannels where DiscoveryServerAddr = ? and ID = ?",
                     {Text(login.Address), Text(channel.ID)});
    return true;
  });
}

// The table need not be made again here: the next add, filing or border update creates it when it
// is missing.
bool RecordDB::DropConnectChannels() {
  return Run(false, [&] {
    if (!TableExists("ConnectChannels")) return false;
    db_.RunStatement("drop table ConnectChannels");
    return true;
  });
}

bool RecordDB::InsertChat(const ChatMessageInfo& c) {
  return Run(false, [&] {
    // The time is converted before the table is touched, so a text that names no time leaves the
    // database unchanged; Run turns the exception into false.
    const auto time = LocalTimeToUtc(c.time.str());
    if (!time) throw LayerError("chat time is no time: \"" + c.time.str() + "\"");
    EnsureTable("chat", kCreateChat, kChatDayIndex);
    // The _id is left out, so SQLite assigns it as the table's integer primary key.
    db_.RunStatement(
        "insert into chat(isSender, isChat, userId, userName, time, channelId, channelName, serverName, "
        "serverAddress, serverId, message, reserved1, reserved2, reserved3, reserved4) "
        "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {SqlInt(c.isSender), SqlInt(c.isChat), Text(c.userId), Text(c.userName), SqlText(*time), Text(c.channelId),
         Text(c.channelName), Text(c.serverName), Text(c.serverAddress), Text(c.serverId), Text(c.message),
         SqlInt(c.reserved1), SqlInt(c.reserved2), Text(c.reserved3), Text(c.reserved4)});
    return true;
  });
}

// The cache changes only on success. After a false, whether from a new table, a bad day or a
// database error, GetChatList still returns the rows of the previous select.
bool RecordDB::SelectChat(const CString& day, const PTTChannelInfo& channel, const LoginInfo& login) {
  return Run(false, [&] {
    if (!TableExists("chat")) {
      EnsureTable("chat", kCreateChat, kChatDayIndex);
      return false;
    }
    const auto window = LocalDayWindow(day.str());
    if (!window) throw LayerError("no such day: \"" + day.str() + "\"");
    // Fixed-width UTC texts sort like the times they name, so plain text comparison selects the
    // day. The end is excluded, which puts a line sent exactly at midnight into one day and not
    // two.
    std::string sql = std::string("select ") + kChatColumns +
                      " from chat where channelId = ? and time >= ? and time < ? and serverAddress = ?";
    SqlParams params{Text(channel.ID), SqlText(window->begin), SqlText(window->end), Text(login.Address)};
    // The placeholder and its value are added together, keeping the parameter count in step with
    // the statement.
    if (!login.server.ID.IsEmpty()) {
      sql += " and serverId = ?";
      params.push_back(Text(login.server.ID));
    }
    sql += " order by _id";
    // Rows gather in a local list first, so an error halfway through reading cannot leave a partly
    // filled cache.
    std::vector<ChatMessageInfo> rows;
    for (CppSQLite3Query row = db_.RunQuery(sql, params); !row.AtEnd(); row.Advance()) rows.push_back(ChatRow(row));
    chat_cache_ = std::move(rows);
    return true;
  });
}

// Does not go through Run, so it leaves the thread's LastError() from the preceding select intact.
// Callers that need the rows of their own select keep Hold() across both calls.
void RecordDB::GetChatList(std::vector<ChatMessageInfo>& rows) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  rows = chat_cache_;
}
