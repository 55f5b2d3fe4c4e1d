// Tests streams of a server: delivery between processes, and failures of a process or the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oxli.h"
#include "standin/control.h"
#include "standin/transport.h"
#include "test/server/peer.h"
#include "test/support/private_server.h"

namespace {

using oxli::test::endOf;
using oxli::test::Item;
using oxli::test::keyOf;
using oxli::test::kItems;
using oxli::test::Peer;
using oxli::test::PrivateServer;
using oxli::test::startProcess;

// Processes messages until `done` returns true. Returns false if that takes longer than 30 seconds
// or processing fails.
bool processUntil(ox_conn_t* conn, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (ox_conn_process(conn, 20, nullptr) != OX_ERR_OK) return false;
  }
  return true;
}

bool awaitState(ox_conn_t* conn, int32_t expected) {
  return processUntil(conn, [&] {
    int32_t state = 0;
    return ox_conn_getstate(conn, &state) == OX_ERR_OK && state == expected;
  });
}

constexpr uint32_t kOwnCode = 768;

// An open listener and what it received.
struct Inbox {
  Inbox(ox_conn_t* on, const std::string& settings) : conn(on) {
    EXPECT_EQ(OX_ERR_OK, ox_lsn_new(conn, settings.c_str(), receive, this, &lsn));
    open();
  }
  void open(const std::string& settings = "") {
    values.clear();
    closeReason = -1;
    online = false;
    EXPECT_EQ(OX_ERR_OK, ox_lsn_open(lsn, settings.c_str()));
  }
  bool awaitValues(std::size_t count) const {
    return processUntil(conn, [&] { return values.size() >= count; });
  }
  bool awaitClose() const {
    return processUntil(conn, [&] { return closeReason >= 0; });
  }
  bool awaitOnline() const {
    return processUntil(conn, [&] { return online; });
  }

  static int receive(ox_conn_t*, ox_listener_t*, ox_msg_t* msg, void* data) {
    auto& self = *static_cast<Inbox*>(data);
    if (msg->type == OX_MSG_ZRREPL_LIFENUM) self.online = false;
    if (msg->type == OX_MSG_ZRREPL_ONLINE) self.online = true;
    if (msg->type == OX_MSG_CLOSE) std::memcpy(&self.closeReason, msg->data, sizeof(int32_t));
    if (msg->type == OX_MSG_ZRREPL_STATE) self.state = static_cast<const char*>(msg->data);
    if (msg->type == OX_MSG_ZRMQ_TIMEOUT) {
      self.timeouts.push_back(reinterpret_cast<const ox_msg_data_t*>(msg)->user_id);
    }
    const bool isItem =
        msg->type == OX_MSG_DATA || msg->type == OX_MSG_STREAM_DATA || msg->type == kOwnCode;
    if (!isItem) return OX_ERR_OK;
    Item item{};
    std::memcpy(&item, msg->data, sizeof item);
    // The members of an Item are not aligned, so they cannot be passed by reference.
    const int64_t value = item.value;
    self.values.push_back(value);
    self.table[int32_t{item.key}] = value;
    if (msg->type == OX_MSG_STREAM_DATA) {
      const int64_t rev = reinterpret_cast<const ox_msg_streamdata_t*>(msg)->rev;
      // The revisions of a snapshot's rows increase; those of changes are consecutive.
      EXPECT_TRUE(self.online && !self.jumps ? rev == self.rev + 1 : rev > self.rev) << rev;
      self.rev = rev;
    }
    return OX_ERR_OK;
  }

  ox_conn_t* conn;
  ox_listener_t* lsn = nullptr;
  std::vector<int64_t> values;
  std::map<int32_t, int64_t> table;
  std::vector<uint32_t> timeouts;
  std::string state;
  int64_t rev = 0;
  int32_t closeReason = -1;
  bool online = false;
  bool jumps = false;  // revisions may be left out
};

std::vector<int64_t> upTo(int64_t last) {
  std::vector<int64_t> values;
  for (int64_t value = 1; value <= last; ++value) values.push_back(value);
  return values;
}

// How many threads this process has.
std::size_t threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Returns the table after items with the values 1 to `last`.
std::map<int32_t, int64_t> tableOf(int64_t last, int32_t keys) {
  std::map<int32_t, int64_t> table;
  for (int64_t value = 1; value <= last; ++value) table[keyOf(value, keys)] = value;
  return table;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::recordCalls(true);
    ASSERT_EQ(OX_ERR_OK, ox_env_open(""));
  }
  void TearDown() override {
    for (const pid_t process : peers_) kill(process, SIGKILL);
    for (const pid_t process : peers_) endOf(process);
    ox_env_close();
    EXPECT_EQ(0u, standin::liveObjects());
    standin::clearCalls();
    standin::recordCalls(false);
  }

  PrivateServer& startServer(const std::vector<std::string>& options = {}) {
    server_ = std::make_unique<PrivateServer>(options);
    return *server_;
  }
  std::string at(const std::string& settings = "") const {
    return "server=" + server_->address() + ';' + settings;
  }
  ox_conn_t* connect(const std::string& settings = "") const {
    ox_conn_t* conn = nullptr;
    EXPECT_EQ(OX_ERR_OK, ox_conn_new(at().c_str(), &conn));
    EXPECT_EQ(OX_ERR_OK, ox_conn_open(conn, settings.c_str()));
    return conn;
  }
  pid_t startPeer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::filesystem::read_symlink("/proc/self/exe").string());
    peers_.push_back(startProcess(arguments));
    return peers_.back();
  }
  int endOfPeer(pid_t process) {
    peers_.erase(std::find(peers_.begin(), peers_.end(), process));
    return endOf(process);
  }
  // Returns what the server's keys of a stream start with: its name and its life number.
  std::string keysOf(const std::string& stream) const {
    const std::string name = "ox:{" + stream + "}:";
    const std::string reply = server_->command("HGET " + name + "meta life");
    const std::size_t start = reply.find('\n') + 1;
    return name + reply.substr(start, reply.find('\r', start) - start) + ':';
  }
  static std::ptrdiff_t timesLogged(const std::string& part) {
    const std::vector<std::string> lines = standin::logLines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }

 private:
  std::unique_ptr<PrivateServer> server_;
  std::vector<pid_t> peers_;
};

TEST_F(ServerTest, KillsOfTheServerLoseRepeatAndReorderNothing) {
  PrivateServer& server = startServer();
  constexpr int64_t kLast = 20000;
  ox_conn_t* const conn = connect();
  Inbox data(conn, "stream=data"), rows(conn, "stream=rows;mode=replica");
  const std::string settings = at("post_timeout=60000");
  const pid_t first = startPeer({"publish", settings, "stream=data", "50", "20000"});
  const pid_t second = startPeer({"publish", settings, "stream=rows;mode=replica", "50", "20000"});
  for (const std::size_t count : {2000u, 6000u}) {
    ASSERT_TRUE(data.awaitValues(count));
    server.kill();
    ASSERT_TRUE(awaitState(conn, standin::kOpening));
    server.start();
  }
  ASSERT_TRUE(data.awaitClose());
  ASSERT_TRUE(rows.awaitClose());
  // Each publisher was closed after everything was acknowledged.
  EXPECT_EQ(0, endOfPeer(first));
  EXPECT_EQ(0, endOfPeer(second));
  EXPECT_EQ(upTo(kLast), data.values);
  EXPECT_EQ(upTo(kLast), rows.values);
  EXPECT_EQ(kLast, rows.rev);
  EXPECT_LT(0, timesLogged("the connection is established again"));
}

TEST_F(ServerTest, LostAcknowledgementsRepeatNoPostAndNoLeave) {
  const PrivateServer& server = startServer({"--appendfsync", "no"});
  Inbox data(connect(), "stream=data");
  Peer peer(at("server_timeout=1000;post_timeout=30000"), "stream=data");
  // While the server is stopped, its socket receives commands. When the server continues, it
  // executes them, but their replies are lost, because the connection timed out. The publisher
  // therefore sends the commands again.
  const auto loseReplies = [&] {
    EXPECT_TRUE(awaitState(peer.conn, standin::kOpening));
    server.signal(SIGCONT);
    EXPECT_TRUE(awaitState(peer.conn, standin::kActive));
  };
  server.signal(SIGSTOP);
  for (int64_t value = 1; value <= 400; ++value) EXPECT_EQ(OX_ERR_OK, peer.post(0, value));
  loseReplies();
  EXPECT_TRUE(data.awaitValues(400));
  EXPECT_TRUE(standin::settle());
  server.signal(SIGSTOP);
  std::thread closing([&] { EXPECT_EQ(OX_ERR_OK, ox_pub_close(peer.pub)); });
  loseReplies();
  closing.join();
  EXPECT_TRUE(data.awaitClose());
  EXPECT_EQ(upTo(400), data.values);
  // The log contains the scheme, each post once, and one end of the stream.
  EXPECT_EQ(":402\r\n", server.command("XLEN " + keysOf("data") + "log"));
}

TEST_F(ServerTest, ListenersOfAKilledPublisherAreClosedAndResume) {
  PrivateServer& server = startServer();
  ox_conn_t* const conn = connect();
  Inbox rows(conn, "stream=rows;mode=replica");
  const pid_t killed = startPeer({"publish", at(), "stream=rows;mode=replica", "10", "0"});
  ASSERT_TRUE(rows.awaitValues(200));
  kill(killed, SIGKILL);
  EXPECT_EQ(-1, endOfPeer(killed));
  ASSERT_TRUE(rows.awaitClose());
  EXPECT_EQ(standin::kStreamClosed, rows.closeReason);
  const auto posted = static_cast<int64_t>(rows.values.size());
  EXPECT_EQ(upTo(posted), rows.values);

  // Another process posts while no listener is open and after the server was killed. The rows of
  // the first process have the revisions 1 to `posted`.
  server.kill();
  server.start();
  const pid_t next = startPeer({"publish", at(), "stream=rows;mode=replica", "10", "25"});
  EXPECT_EQ(0, endOfPeer(next));
  server.kill();
  server.start();
  ASSERT_EQ(OX_ERR_OK, ox_env_close());
  ASSERT_EQ(OX_ERR_OK, ox_env_open(""));
  Inbox resumed(connect(), "stream=rows;mode=replica;replstate=\"" + rows.state + '"');
  resumed.rev = posted;
  ASSERT_TRUE(resumed.awaitOnline());
  EXPECT_EQ(tableOf(25, 10), resumed.table);
  EXPECT_EQ(resumed.table.size(), resumed.values.size());
  EXPECT_EQ(posted + 25, resumed.rev);
}

TEST_F(ServerTest, OnlineMeansThatNoRowIsMissingWhileAnotherProcessPosts) {
  const PrivateServer& server = startServer({"--appendfsync", "no"});
  constexpr int32_t kKeys = 3000;
  startPeer({"publish", at(), "stream=rows;mode=replica", std::to_string(kKeys), "0"});
  for (int round = 0; round < 3; ++round) {
    ox_conn_t* const conn = connect();
    Inbox rows(conn, "stream=rows;mode=replica");
    ASSERT_TRUE(round > 0 || rows.awaitValues(5000));
    // Breaks the connections while the rows are loaded.
    if (round > 0) server.command("CLIENT KILL TYPE normal");
    ASSERT_TRUE(rows.awaitOnline());
    EXPECT_EQ(tableOf(rows.rev, kKeys), rows.table);
    ASSERT_TRUE(rows.awaitValues(rows.values.size() + 1000));
    EXPECT_EQ(tableOf(rows.rev, kKeys), rows.table);
    ASSERT_EQ(OX_ERR_OK, ox_conn_destroy(conn));
  }
}

TEST_F(ServerTest, SlowListenersAreClosedOrReadRowsAgain) {
  startServer({"--appendfsync", "no"});
  constexpr int64_t kLast = 20000;
  ox_conn_t* const conn = connect("queue_limit=100");
  Inbox data(conn, "stream=data"), rows(conn, "stream=rows;mode=replica");
  const std::string settings = at("log_limit=65536");
  const pid_t first = startPeer({"publish", settings, "stream=data", "1", "20000"});
  const pid_t second = startPeer({"publish", settings, "stream=rows;mode=replica", "20", "20000"});
  EXPECT_EQ(0, endOfPeer(first));
  EXPECT_EQ(0, endOfPeer(second));

  ASSERT_TRUE(data.awaitClose());
  EXPECT_EQ(standin::kMessagesLost, data.closeReason);
  EXPECT_LT(data.values.size(), std::size_t{kLast});
  EXPECT_EQ(upTo(static_cast<int64_t>(data.values.size())), data.values);
  const auto hasAll = [&] { return rows.table == tableOf(kLast, 20); };
  EXPECT_TRUE(processUntil(conn, hasAll));
  EXPECT_LT(rows.values.size(), std::size_t{kLast});
  EXPECT_LT(0, timesLogged("changes were discarded by the server"));
}

TEST_F(ServerTest, TrimmedLogBeginsWhereReadersDetectTheGap) {
  const PrivateServer& server = startServer({"--appendfsync", "no"});
  const std::string settings = at("log_limit=16");  // so that each post makes a mark
  Peer data(settings, "stream=s"), rows(settings, "stream=s;mode=replica");
  for (const int64_t value : {1, 2, 3}) EXPECT_EQ(OX_ERR_OK, data.post(0, value));
  EXPECT_TRUE(standin::settle());
  for (const int64_t value : upTo(17)) EXPECT_EQ(OX_ERR_OK, rows.post(0, value));
  EXPECT_TRUE(standin::settle());
  const std::string first = server.command("XRANGE " + keysOf("s") + "log - + COUNT 1");
  EXPECT_NE(std::string::npos, first.find("\r\n0-4\r\n")) << first;
}

TEST_F(ServerTest, RequestsAreRepliedToByAnotherProcess) {
  startServer({"--appendfsync", "no"});
  Peer asking(at(), "stream=requests;reply_timeout=2000");
  Inbox replies(asking.conn, "stream=replies");
  startPeer({"reply", at(), "stream=requests", "stream=replies"});
  // The first reply shows that the listener of the other process is open.
  ASSERT_TRUE(processUntil(asking.conn, [&] {
    EXPECT_EQ(OX_ERR_OK, asking.post(0, 0));
    return !replies.values.empty();
  }));
  ox_msg_t* msg = nullptr;
  ASSERT_EQ(OX_ERR_OK, ox_pub_msgnew(asking.pub, OX_KEY_NAME, "item", &msg));
  for (const int64_t value : {11, 12, 13, 14}) {
    const Item item{0, value};
    std::memcpy(msg->data, &item, sizeof item);
    reinterpret_cast<ox_msg_data_t*>(msg)->user_id = static_cast<uint32_t>(value);
    EXPECT_EQ(OX_ERR_OK, ox_pub_post(asking.pub, msg, standin::kReplyWanted));
  }
  ASSERT_TRUE(processUntil(asking.conn, [&] { return replies.timeouts.size() >= 2; }));
  EXPECT_EQ((std::vector<uint32_t>{11, 13}), replies.timeouts);
  ASSERT_TRUE(processUntil(asking.conn, [&] { return replies.values.back() == 14; }));
}

TEST_F(ServerTest, InvalidSettingsAndServersAreRefusedWithoutLoggingThePassword) {
  PrivateServer& server = startServer({"--requirepass", "se;cret"});
  const std::string port = std::to_string(server.port());
  const std::string socket = server.folder() + "/server.sock";
  server.kill();
  int unused = 0;
  {
    const PrivateServer ended;
    unused = ended.port();
  }
  PrivateServer open({"--unixsocket", socket, "--rename-command", "AUTH", ""});
  server.start();
  const struct {
    std::string settings;
    int result;
  } cases[] = {
      {"server=redis://:se%3Bcret@127.0.0.1:" + port, OX_ERR_OK},
      {"server=redis://default:se%3bcret@localhost:" + port + '/', OX_ERR_OK},
      {"server=unix://" + socket, OX_ERR_OK},
      {"server=", OX_ERR_OK},
      {"server=redis://:cret@127.0.0.1:" + port, standin::kNoServer},
      {"server=redis://nobody:cret@127.0.0.1:" + port, standin::kNoServer},
      {"server=redis://127.0.0.1:" + port, standin::kNoServer},
      {"server=redis://:cret@127.0.0.1:" + std::to_string(unused), standin::kNoServer},
      {"server=redis://:cret@[::1]:" + std::to_string(unused), standin::kNoServer},
      {"server=unix://:cret@/no/such/socket", standin::kNoServer},
      {"server=unix://:cret@" + socket, standin::kNoServer},
      {"server=redis://:se;cret@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:se;cret=@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:se;window=cret@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=http://:cret@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost:0", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost:66000", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@[::1", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret%2@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:%00cret@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost/1", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@", OX_ERR_INVALIDARGUMENT},
      {"server=redis://user@localhost", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost;window=0", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost;post_timeout=0", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost;server_timeout=-1", OX_ERR_INVALIDARGUMENT},
      {"server=redis://:cret@localhost;log_limit=much", OX_ERR_INVALIDARGUMENT},
  };
  for (const auto& [settings, result] : cases) {
    ox_conn_t* conn = nullptr;
    EXPECT_EQ(OX_ERR_OK, ox_conn_new("", &conn));
    EXPECT_EQ(result, ox_conn_open(conn, settings.c_str())) << settings;
    EXPECT_EQ(result == OX_ERR_OK ? OX_ERR_OK : OX_ERR_INVALIDSTATE, ox_conn_close(conn));
    EXPECT_EQ(OX_ERR_OK, ox_conn_destroy(conn));
  }
  EXPECT_LT(0, timesLogged("the server refuses the login: WRONGPASS"));
  EXPECT_EQ(0, timesLogged("cret"));
}

TEST_F(ServerTest, CallbackOpensItsConnectionAgain) {
  startServer({"--appendfsync", "no"});
  ox_conn_t* const conn = connect();
  const auto reopen = [](ox_conn_t* on, ox_listener_t*, ox_msg_t* msg, void*) {
    return msg->type == OX_MSG_CLOSE ? ox_conn_open(on, "") : OX_ERR_OK;
  };
  ox_listener_t* lsn = nullptr;
  ASSERT_EQ(OX_ERR_OK, ox_lsn_new(conn, "stream=data", reopen, nullptr, &lsn));
  ASSERT_EQ(OX_ERR_OK, ox_lsn_open(lsn, ""));
  EXPECT_EQ(OX_ERR_OK, ox_conn_close(conn));
  Inbox data(conn, "stream=data");
  Peer peer(at(), "stream=data");
  EXPECT_EQ(OX_ERR_OK, peer.post(0, 1));
  EXPECT_TRUE(data.awaitValues(1));
}

TEST_F(ServerTest, MessagesWithAnotherTypeCodeAreDelivered) {
  startServer({"--appendfsync", "no"});
  Peer peer(at(), "stream=data");
  Inbox data(peer.conn, "stream=data");
  ox_publisher_t* pub = nullptr;
  ox_msg_t* msg = nullptr;
  std::string scheme = kItems;
  scheme.insert(scheme.find("id=1"), "code=768;");
  ASSERT_EQ(OX_ERR_OK, ox_pub_new(peer.conn, scheme.c_str(), &pub));
  ASSERT_EQ(OX_ERR_OK, ox_pub_open(pub, "stream=data"));
  ASSERT_EQ(OX_ERR_OK, ox_pub_msgnew(pub, OX_KEY_NAME, "item", &msg));
  ASSERT_EQ(kOwnCode, msg->type);
  EXPECT_EQ(OX_ERR_OK, ox_pub_post(pub, msg, 0));
  EXPECT_TRUE(data.awaitValues(1));
}

TEST_F(ServerTest, CallsTimeOutWhileTheServerDoesNotAnswer) {
  PrivateServer& server = startServer({"--appendfsync", "no"});
  const std::string settings = at("server_timeout=600;post_timeout=200;window=10");
  Peer peer(settings, "stream=data"), strict(settings, "stream=data;ack=always");
  Inbox data(peer.conn, "stream=data");
  ASSERT_EQ(OX_ERR_OK, strict.post(0, 1));
  ASSERT_TRUE(data.awaitValues(1));

  server.signal(SIGSTOP);
  EXPECT_EQ(standin::kNotAcknowledged, strict.post(0, -1));
  for (int64_t value = 2; value <= 11; ++value) EXPECT_EQ(OX_ERR_OK, peer.post(0, value));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(standin::kWindowFull, peer.post(0, 100));
  ox_conn_t* late = nullptr;
  ASSERT_EQ(OX_ERR_OK, ox_conn_new(settings.c_str(), &late));
  EXPECT_EQ(standin::kNoServer, ox_conn_open(late, ""));
  EXPECT_EQ(standin::kNotAcknowledged, ox_pub_close(peer.pub));
  ASSERT_TRUE(awaitState(peer.conn, standin::kOpening));

  // Posts that succeeded arrive. Posts refused with kWindowFull do not arrive; the post refused
  // with kNotAcknowledged does.
  server.signal(SIGCONT);
  ASSERT_TRUE(data.awaitValues(12));
  auto received = data.values;
  EXPECT_EQ(1, std::count(received.begin(), received.end(), -1));
  received.erase(std::remove(received.begin(), received.end(), -1), received.end());
  EXPECT_EQ(upTo(11), received);
  EXPECT_EQ(OX_ERR_OK, strict.post(0, 12));
  ASSERT_TRUE(data.awaitValues(13));
  EXPECT_EQ(12, data.values.back());

  // Closing the connection times out as well, and logs how many posts it discards.
  server.signal(SIGSTOP);
  EXPECT_EQ(standin::kNotAcknowledged, strict.post(0, 13));
  EXPECT_EQ(standin::kNotAcknowledged, ox_conn_close(strict.conn));
  EXPECT_LT(0, timesLogged("1 posts are discarded"));
  // Closing the environment also ends the stand-in gateway's thread that is connecting.
  ASSERT_EQ(OX_ERR_OK, ox_conn_new(at("server_timeout=20000").c_str(), &late));
  const std::size_t before = threads();
  std::thread opening([late] { EXPECT_EQ(OX_ERR_INVALIDSTATE, ox_conn_open(late, "")); });
  while (threads() < before + 2) std::this_thread::yield();
  EXPECT_EQ(OX_ERR_OK, ox_env_close());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threads() > 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(2u, threads());
  opening.join();
  server.signal(SIGCONT);
  ASSERT_EQ(OX_ERR_OK, ox_env_open(""));
}

TEST_F(ServerTest, PostsAreSentAgainAfterTheServerRanOutOfMemory) {
  PrivateServer& server = startServer({"--appendfsync", "no"});
  Peer peer(at("post_timeout=30000"), "stream=rows;mode=replica");
  Inbox rows(peer.conn, "stream=rows;mode=replica");
  EXPECT_EQ("+OK\r\n", server.command("CONFIG SET maxmemory 1"));
  for (int64_t value = 1; value <= 100; ++value) EXPECT_EQ(OX_ERR_OK, peer.post(0, value));
  ASSERT_TRUE(
      processUntil(peer.conn, [] { return timesLogged("the server refuses a post: OOM") > 0; }));
  EXPECT_TRUE(rows.values.empty());
  EXPECT_EQ("+OK\r\n", server.command("CONFIG SET maxmemory 0"));
  EXPECT_EQ(OX_ERR_OK, ox_pub_close(peer.pub));
  ASSERT_TRUE(rows.awaitClose());
  EXPECT_EQ(upTo(100), rows.values);
}

TEST_F(ServerTest, LossOfAcknowledgedPostsIsLoggedAndClosesListeners) {
  PrivateServer& server = startServer({"--appendonly", "no"});
  Peer peer(at("post_timeout=30000"), "stream=rows;mode=replica;ack=always");
  Peer other(at("post_timeout=30000"), "stream=rows;mode=replica;ack=always");
  Inbox rows(connect(), "stream=rows;mode=replica");
  for (const int32_t key : {1, 2}) EXPECT_EQ(OX_ERR_OK, peer.post(key, key));
  EXPECT_EQ(OX_ERR_OK, other.post(3, 3));
  EXPECT_EQ("+OK\r\n", server.command("SAVE"));
  for (const int32_t key : {4, 5}) EXPECT_EQ(OX_ERR_OK, peer.post(key, key));
  EXPECT_EQ(OX_ERR_OK, other.post(6, 6));
  ASSERT_TRUE(rows.awaitValues(6));
  server.kill();
  server.start();
  EXPECT_EQ(OX_ERR_OK, peer.post(7, 7));
  EXPECT_EQ(OX_ERR_OK, other.post(8, 8));
  ASSERT_TRUE(rows.awaitClose());
  EXPECT_EQ(standin::kStreamClosed, rows.closeReason);
  EXPECT_LT(0, timesLogged("the server has lost 2 posts that it had acknowledged"));
  rows.table.clear();
  rows.rev = 0;
  rows.open("replstate=\"" + rows.state + '"');
  ASSERT_TRUE(rows.awaitOnline());
  EXPECT_EQ((std::map<int32_t, int64_t>{{1, 1}, {2, 2}, {3, 3}, {7, 7}, {8, 8}}), rows.table);
}

TEST_F(ServerTest, ForeignEntriesRefusedPostsAndAnEmptiedServerStopNoStream) {
  PrivateServer& server = startServer({"--appendfsync", "no"});
  Peer peer(at(), "stream=rows;mode=replica");
  ASSERT_EQ(OX_ERR_OK, peer.post(1, 1));
  ASSERT_EQ(OX_ERR_OK, peer.post(2, 2));
  ASSERT_TRUE(standin::settle());
  const std::string keys = keysOf("rows");
  // Adds a damaged row to the snapshot. Later adds to the log entries that no publisher has posted.
  EXPECT_EQ(":1\r\n", server.command("ZADD " + keys + "index 1.5 other"));
  EXPECT_EQ(":1\r\n", server.command("HSET " + keys + R"(rows other "\x01\xFF\xFF\xFF")"));
  Inbox rows(peer.conn, "stream=rows;mode=replica");
  rows.jumps = true;  // ids that others have written are not used again
  EXPECT_TRUE(rows.awaitOnline());
  for (const std::string fields :
       {"r rubbish", R"(m "\x01")", "c none", "other x", "m x r y", "s messages=?"}) {
    EXPECT_EQ('$', server.command("XADD " + keys + "log * " + fields).front());
  }
  ASSERT_EQ(OX_ERR_OK, peer.post(3, 3));
  EXPECT_TRUE(rows.awaitValues(3));
  EXPECT_EQ((std::map<int32_t, int64_t>{{1, 1}, {2, 2}, {3, 3}}), rows.table);
  EXPECT_LT(0, timesLogged("is skipped"));

  // A post that the server always refuses is sent again, and logged once.
  EXPECT_EQ("+OK\r\n", server.command("SET " + keys + "state x"));
  ASSERT_EQ(OX_ERR_OK, peer.post(4, 4));
  ASSERT_TRUE(processUntil(peer.conn, [&] {
    const std::string errors = server.command("INFO errorstats");
    const std::string name = "errorstat_WRONGTYPE:count=";
    const std::size_t at = errors.find(name);
    return at != std::string::npos && std::stoi(errors.substr(at + name.size())) > 12;
  }));
  EXPECT_EQ(1, timesLogged("the server refuses a post"));

  // After the server is emptied, the stream has another life number.
  EXPECT_EQ("+OK\r\n", server.command("FLUSHALL"));
  ASSERT_TRUE(rows.awaitClose());
  EXPECT_EQ(OX_ERR_OK, peer.post(5, 5));
  ASSERT_TRUE(standin::settle());
  rows.rev = 0;
  rows.open();
  EXPECT_TRUE(rows.awaitOnline());
  EXPECT_EQ((std::vector<int64_t>{4, 5}), rows.values);
}

TEST(NoServerTest, BuildWithoutHiredisNamesThePackage) {
  try {
    standin::makeTransport({}, {});  // of no_server.cpp, which is linked into this test
    FAIL();
  } catch (const standin::Refusal& refusal) {
    EXPECT_NE(std::string::npos, refusal.reason.find("libhiredis-dev"));
  }
}

}  // namespace

int main(int count, char** arguments) {
  if (count > 1 && arguments[1][0] != '-') return oxli::test::runPeer(count, arguments);
  ::testing::InitGoogleTest(&count, arguments);
  return RUN_ALL_TESTS();
}
