/*
 * Checks the update check from its text helpers up to the real window. Table-driven tests cover
 * version comparison, token acceptance and XML reading. The server tests share one local HTTPS
 * process: a test writes a mode file, runs a check against the server, then reads the request log
 * to see what was sent. Dialogs are recorded instead of shown, and stderr is diverted to a file so
 * that it can be searched for the token. The last tests open real message boxes and close them
 * from a timer. A mode has to be set before each check, because setting it also empties the log.
 */
#include "app/pages/update_check.h"
#include "page_test_support.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the server
// process inherits our environment, proxy exceptions included.
extern char **environ;

using lorimel::VersionCompare;

namespace {

// Distinctive enough that finding it in the captured stderr or in a logged request can only mean
// the token itself went there.
const char *const kToken = "qzpelka-7Hs2-secret";
// One text for every kind of failure: a bad status, a bad certificate, an unusable document and a
// time-out all have to end in this message.
const char *const kFailure = "Error: unable to get latest version information from server.";
const char *const kLatest = "You have the latest version of \"Lorimel\".";

// The expected value is seen from our own version: -1 when it is older than the newest, 0 when
// equal, 1 when it is newer.
struct CompareCase {
    const char *own;
    const char *newest;
    int expected;
};

class VersionCompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(VersionCompareTest, ComparesPartByPart) {
    const auto &c = GetParam();
    EXPECT_EQ(VersionCompare(c.own, c.newest), c.expected) << c.own << " vs " << c.newest;
}

// Parts compare as numbers, so 3.1.0 is older than 3.10.0 although it sorts later as text. A
// missing or empty part counts as 0: against "3." the second parts are 1 and 0, which gives 1. In
// " 3.2 beta" the second part still counts as 2, hence -1, whereas in "1.-1" the sign makes the
// part 0 and our 1 wins.
INSTANTIATE_TEST_SUITE_P(Table, VersionCompareTest,
                         testing::Values(CompareCase{"3.1.0", "3.1.0", 0}, CompareCase{"3.1.0", "3.1", 0},
                                         CompareCase{"3.1.0", "3.10.0", -1}, CompareCase{"3.1.0", "3.", 1},
                                         CompareCase{"3.1.0", "3.1.x", 0}, CompareCase{"3.1.0", "3.1.1", -1},
                                         CompareCase{"10.0", "9.9.9", 1}, CompareCase{"3.1.0", " 3.2 beta", -1},
                                         CompareCase{"5.", "5.0.0", 0}, CompareCase{"x.1", "0.1", 0},
                                         // Numbers of any length, by value.
                                         CompareCase{"3.1.0", "99999999999999999999.1", -1},
                                         CompareCase{"99999999999999999999.1", "99999999999999999998.9", 1},
                                         CompareCase{"1.02", "1.2", 0}, CompareCase{"1.0", "1.00000000000000000000", 0},
                                         // A part that is not all digits counts as 0.
                                         CompareCase{"3.1.0", "+4.0", 1}, CompareCase{"1.1", "1.-1", 1},
                                         // White space around a part, not just blanks.
                                         CompareCase{"1.2.0", "\n  1.2.0\n ", 0},
                                         CompareCase{"1.1.0", "\t1.2.0", -1}));

struct TokenCase {
    const char *text;
    const char *version;  // nullptr: refused
};

class AcceptedVersionTest : public testing::TestWithParam<TokenCase> {};

TEST_P(AcceptedVersionTest, TakesOnlyAShortTokenWithoutTheWhiteSpaceAround) {
    const auto &c = GetParam();
    const auto version = lorimel::accepted_version(QString::fromUtf8(c.text));
    // The fatal assertion has to come before the dereference, since reading an empty optional is
    // undefined.
    if (c.version) {
        ASSERT_TRUE(version.has_value()) << c.text;
        EXPECT_EQ(*version, c.version);
    } else {
        EXPECT_FALSE(version.has_value()) << c.text;
    }
}

// The limit lies between the two long rows: 32 characters pass and 33 are refused. White space is
// dropped only at the ends, so a blank inside, as in "9.9 beta", refuses the whole text, and so
// does a letter outside ASCII. Nothing left after trimming is refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedVersionTest,
    testing::Values(TokenCase{"5.3.0", "5.3.0"}, TokenCase{"\n    1.2.0\n  ", "1.2.0"},
                    TokenCase{"1.0-beta+2", "1.0-beta+2"},
                    TokenCase{"12345678901234567890123456789012", "12345678901234567890123456789012"},
                    TokenCase{"123456789012345678901234567890123", nullptr},
                    TokenCase{"9.9 <a href=\"file:///etc/passwd\">notes</a>", nullptr},
                    TokenCase{"9.9 beta", nullptr}, TokenCase{"", nullptr}, TokenCase{" \n\t", nullptr},
                    TokenCase{"1.0\u00e9", nullptr}));

// The server case with the answer "4" relies on this rule: the user is shown "4.".
TEST(VersionDotTest, AppendsADotOnlyWhenThereIsNone) {
    EXPECT_EQ(lorimel::with_version_dot("3"), "3.");
    EXPECT_EQ(lorimel::with_version_dot("3.1"), "3.1");
    EXPECT_EQ(lorimel::with_version_dot(""), ".");
}

struct XmlCase {
    const char *document;
    const char *version;  // nullptr: no version
};

class VersionDocumentTest : public testing::TestWithParam<XmlCase> {};

TEST_P(VersionDocumentTest, TakesTheRootsVersionChild) {
    const auto &c = GetParam();
    const auto version = lorimel::newest_version_from_xml(QByteArray(c.document));
    if (c.version) {
        ASSERT_TRUE(version.has_value()) << c.document;
        EXPECT_EQ(*version, c.version);
    } else {
        EXPECT_FALSE(version.has_value()) << c.document;
    }
}

// Where the root has two version children the first one counts, so the second row gives 2.1 and
// not 9. An unclosed root yields nothing even though its version element is complete.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionDocumentTest,
    testing::Values(XmlCase{"<?xml version=\"1.0\"?><any><version>5.3.0</version></any>", "5.3.0"},
                    XmlCase{"<r><name>x</name><version>2.1</version><version>9</version></r>", "2.1"},
                    XmlCase{"<r><a><version>7.0</version></a></r>", nullptr},  // not a child of the root
                    XmlCase{"<r><version/></r>", nullptr},
                    XmlCase{"<r><version><b>1</b></version></r>", nullptr},  // first node is no text
                    XmlCase{"<r><version>1.2</version>", nullptr},           // not well-formed
                    XmlCase{"<!DOCTYPE html><html><body><p>1.0<br></body></html>", nullptr},
                    XmlCase{"version = 9.9.9", nullptr}, XmlCase{"", nullptr}));

// The local HTTPS server, started once for all tests here.
class TestServer {
public:
    // Built on the first call and destroyed at process exit, so a run that selects only the table
    // tests never starts a server.
    static TestServer &instance() {
        static TestServer server;
        return server;
    }
    // The port stays 0 when the process could not be spawned, ended early or did not report its
    // ports in time.
    bool ready() const { return mainPort_ > 0; }
    int mainPort() const { return mainPort_; }
    int wrongNamePort() const { return wrongPort_; }
    std::string file(const std::string &name) const { return dir_.file(name); }

    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete on disk before the caller sends a request. Emptying the log here is what lets tests
    // compare exact request counts while sharing one server.
    void setMode(const std::string &mode) {
        std::ofstream(file("mode")) << mode << "\n";
        std::ofstream(file("requests.log"), std::ios::trunc);
    }
    // Each log line stands for one request, so the size of the result is the number of requests
    // since the last setMode. A log that cannot be opened gives an empty list.
    std::vector<std::string> requests() const {
        std::ifstream in(file("requests.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The check on pid_ matters: kill with -1 would signal every process we are allowed to signal.
    // Waiting after the signal reaps the child, and it happens before the members are destroyed,
    // so the folder is still there while the server shuts down.
    ~TestServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    TestServer() {
        // A proxy from the environment must not stand between us and our own server.
        setenv("no_proxy", "localhost,127.0.0.1", 1);
        // Programs differ in which spelling they read, so both are set, and before the spawn so
        // that the child gets them as well.
        setenv("NO_PROXY", "localhost,127.0.0.1", 1);
        // The script sits next to the fixtures folder: for tests/fixtures the parent is tests,
        // which gives tests/app/https_test_server.py.
        const std::string script =
            (std::filesystem::path(LORIMEL_FIXTURES_DIR).parent_path() / "app" / "https_test_server.py").string();
        const std::string folder = dir_.path().string();
        // The array points into script and folder, which therefore have to be named variables that
        // outlive the spawn call. The casts only satisfy the C signature, and the closing nullptr
        // marks the end of the arguments.
        char *argv[] = {const_cast<char *>("python3"), const_cast<char *>(script.c_str()),
                        const_cast<char *>(folder.c_str()), nullptr};
        // The call returns an error number instead of setting errno. After a failure the pid has
        // no defined value, so it goes back to -1 for the destructor.
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return;
        }
        // Waits up to 600 times 50 ms, about 30 seconds. waitpid with WNOHANG returns 0 as long as
        // the child runs, so a server that dies at once ends the wait at once.
        for (int i = 0; i < 600 && mainPort_ == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::ifstream ports(file("ports"));
            // The file may not exist yet or may hold only the first number. In that case mainPort_
            // could already be set, so it is put back to 0; otherwise the loop would end without a
            // second port.
            if (!(ports >> mainPort_ >> wrongPort_)) {
                mainPort_ = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    testsupport::TempDir dir_;
    pid_t pid_ = -1;
    int mainPort_ = 0;
    int wrongPort_ = 0;
};

// Everything the process writes to stderr while it lives.
class StderrCapture {
public:
    // Works on descriptor 2 itself, so output written past the C and C++ streams is caught too.
    // The flush first sends older buffered text to the old target, and saved_ keeps that target
    // for finish(). After dup2 the extra descriptor is no longer needed.
    explicit StderrCapture(std::string path) : path_(std::move(path)) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    // Call it exactly once, because it closes the saved descriptor. The flush has to come before
    // the switch back, or buffered text would reach the real stderr and be absent from the result.
    std::string finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

enum class Outcome { Latest, Offer, Failure };

// Filled by position, so a case that sets a late field has to spell out all the fields before it,
// even those that keep their defaults.
struct ServerCase {
    const char *name;
    std::string mode;  // "%MAIN%" becomes the main port
    const char *ownVersion;
    Outcome outcome;
    const char *offeredVersion = "";
    lorimel::DialogResult answer = lorimel::DialogResult::Ok;
    // Connects to the server's second port instead of the main one.
    bool wrongNameServer = false;
    // Gives the client a different CA file, so the server's certificate does not lead to an
    // authority it knows.
    bool unknownAuthority = false;
    // Expected number of log lines: 0 when the TLS handshake already fails, more than 1 when
    // redirects are followed.
    int requests = 1;
    // The default is longer than the 20000 ms run_check waits, so a case that is meant to end at
    // the limit needs a smaller value.
    int timeLimitMs = 30000;
};

// GoogleTest finds this by argument type and uses it in failure output, where it would otherwise
// dump the bytes of the struct.
void PrintTo(const ServerCase &c, std::ostream *out) { *out << c.name; }

// Each search starts again from the front; it ends because the digits put in can never form the
// key again.
std::string with_port(std::string text, int port) {
    const std::string key = "%MAIN%";
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), std::to_string(port));
    return text;
}

struct CheckRun {
    RecordingDialogs dialogs;
    std::string stderrText;
};

// Runs one check against the test server and waits for its last message.
void run_check(CheckRun &run, const ServerCase &c, const testsupport::TempDir &scratch) {
    TestServer &server = TestServer::instance();
    lorimel::UpdateSettings settings;
    settings.host = QString("localhost:%1").arg(c.wrongNameServer ? server.wrongNamePort() : server.mainPort());
    settings.token = kToken;
    settings.caBundle = QString::fromStdString(server.file(c.unknownAuthority ? "other-ca.pem" : "ca.pem"));
    settings.timeLimitMs = c.timeLimitMs;
    // Decides in advance how the user answers the offer, so no real dialog has to be operated.
    run.dialogs.informationAnswer = c.answer;
    QWidget window;
    // Starts before the check is built and finishes after the inner block has destroyed it, so
    // output from its construction and destruction is searched as well.
    StderrCapture capture(scratch.file("stderr.txt"));
    {
        lorimel::UpdateCheck check(run.dialogs, &window, settings, c.ownVersion);
        bool finished = false;
        // Connected before the click, so that a check which ends quickly cannot finish unnoticed.
        QObject::connect(&check, &lorimel::UpdateCheck::finished, [&] { finished = true; });
        check.MenuCheckForWSQUpdatesClick();
        spin_until([&] { return finished; }, 20000);
    }
    run.stderrText = capture.finish();
}

class UpdateServerTest : public testing::TestWithParam<ServerCase> {
protected:
    // A QWidget needs the application object first, and run_check creates one. A failed assertion
    // here makes GoogleTest skip the test body.
    void SetUp() override {
        test_application();
        ASSERT_TRUE(TestServer::instance().ready()) << "the local HTTPS server (python3, openssl) did not start";
    }
    testsupport::TempDir scratch;
};

TEST_P(UpdateServerTest, ShowsTheMessageOfTheOutcome) {
    const ServerCase &c = GetParam();
    TestServer &server = TestServer::instance();
    // The port is known only once the server runs, long after the table was written, which is why
    // the modes carry a placeholder.
    server.setMode(with_port(c.mode, server.mainPort()));
    CheckRun run;
    run_check(run, c, scratch);

    // Fatal, because the next line takes the first element.
    ASSERT_EQ(run.dialogs.messages.size(), 1u);
    const ShownMessage &m = run.dialogs.messages[0];
    const QString download = QString("https://localhost:%1/index.php?page=download_Lorimel").arg(server.mainPort());
    switch (c.outcome) {
    case Outcome::Latest:
        EXPECT_EQ(m.kind, ShownMessage::Information);
        EXPECT_EQ(m.text, kLatest);
        EXPECT_EQ(m.buttons, lorimel::DialogButtons::Ok);
        EXPECT_TRUE(run.dialogs.openedUrls.isEmpty());
        break;
    case Outcome::Offer:
        EXPECT_EQ(m.kind, ShownMessage::Information);
        EXPECT_EQ(m.text, QString("Newer version %1 is available for download\r\nPress OK to download the installer")
                              .arg(c.offeredVersion));
        EXPECT_EQ(m.buttons, lorimel::DialogButtons::OkCancel);
        // OK has to open the download page exactly once, and Cancel must open nothing.
        if (c.answer == lorimel::DialogResult::Ok)
            EXPECT_EQ(run.dialogs.openedUrls, QStringList{download});
        else
            EXPECT_TRUE(run.dialogs.openedUrls.isEmpty());
        break;
    case Outcome::Failure:
        EXPECT_EQ(m.kind, ShownMessage::Plain);
        EXPECT_EQ(m.text, kFailure);
        EXPECT_TRUE(run.dialogs.openedUrls.isEmpty());
        break;
    }
    EXPECT_EQ(server.requests().size(), static_cast<size_t>(c.requests));
    // Holds for every outcome, failures included, where an error report could easily carry the
    // request headers.
    EXPECT_EQ(run.stderrText.find(kToken), std::string::npos) << run.stderrText;
}

// GoogleTest accepts only letters, digits and underscores here, and the names have to be unique
// within the table.
std::string case_name(const testing::TestParamInfo<ServerCase> &info) { return info.param.name; }

// Some outcomes need both halves of the code. "+4.0" passes as a token, but its first part counts
// as 0, so our 3.1.0 is newer and the answer is Latest. "3" becomes "3.", which is older than
// 3.1.0. EndlessRedirects expects 6 requests, the first one plus five followed redirects, while
// RedirectToHttp expects 1 because the step down to plain HTTP is not taken. RedirectWithinHttps
// names no version in its mode; the 1.0.0 comes from the redirect's target.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateServerTest,
    testing::Values(
        ServerCase{"Equal", "xml 3.1.0", "3.1.0", Outcome::Latest},
        ServerCase{"MissingPartsCountAsZero", "xml 3.1", "3.1.0", Outcome::Latest},
        ServerCase{"Older", "xml 3.0.9", "3.1.0", Outcome::Latest},
        ServerCase{"NewerOk", "xml 3.10.0", "3.1.0", Outcome::Offer, "3.10.0"},
        ServerCase{"NewerCancel", "xml 3.10.0", "3.1.0", Outcome::Offer, "3.10.0", lorimel::DialogResult::Cancel},
        ServerCase{"WithoutDotIsShownWithOne", "xml 4", "3.1.0", Outcome::Offer, "4."},
        ServerCase{"WithoutDotOlder", "xml 3", "3.1.0", Outcome::Latest},
        ServerCase{"NonNumericPart", "xml 3.1.x", "3.1.0", Outcome::Latest},
        ServerCase{"NotFound", "status 404", "3.1.0", Outcome::Failure},
        ServerCase{"HtmlPage", "html", "3.1.0", Outcome::Failure},
        ServerCase{"NotXml", "text", "3.1.0", Outcome::Failure},
        ServerCase{"BodyOverTheCap", "huge", "3.1.0", Outcome::Failure},
        ServerCase{"UnknownAuthority", "xml 9.0", "3.1.0", Outcome::Failure, "", lorimel::DialogResult::Ok, false,
                   true, 0},
        ServerCase{"CertificateForAnotherName", "xml 9.0", "3.1.0", Outcome::Failure, "", lorimel::DialogResult::Ok,
                   true, false, 0},
        ServerCase{"RedirectToHttp", "redirect http://localhost:%MAIN%/downloads/WSQ/Lorimel_version.xml?final",
                   "3.1.0", Outcome::Failure},
        ServerCase{"EndlessRedirects", "loop", "3.1.0", Outcome::Failure, "", lorimel::DialogResult::Ok, false,
                   false, 6},
        ServerCase{"RedirectWithinHttps", "redirect https://localhost:%MAIN%/downloads/WSQ/Lorimel_version.xml?final",
                   "0.9", Outcome::Offer, "1.0.0", lorimel::DialogResult::Cancel, false, false, 2},
        // What the server says is a version only when it is a short token.
        ServerCase{"LinkInCdata", "xml <![CDATA[9.9 <a href=\"file:///etc/passwd\">release notes</a>]]>", "3.1.0",
                   Outcome::Failure},
        ServerCase{"EscapedMarkup", "xml 9.9 &lt;b style='color:red'&gt;Your licence has expired.&lt;/b&gt;", "3.1.0",
                   Outcome::Failure},
        ServerCase{"MegabyteVersion", "longversion 1000000", "3.1.0", Outcome::Failure},
        ServerCase{"TokenTooLong", "xml 1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0", "3.1.0", Outcome::Failure},
        ServerCase{"Indented", "xmlesc \\n    1.2.0\\n  ", "1.1.0", Outcome::Offer, "1.2.0",
                   lorimel::DialogResult::Cancel},
        ServerCase{"PastAnyInteger", "xml 99999999999999999999.1", "3.1.0", Outcome::Offer, "99999999999999999999.1",
                   lorimel::DialogResult::Cancel},
        ServerCase{"LeadingPlus", "xml +4.0", "3.1.0", Outcome::Latest},
        // An answer dripping slower than any read time-out notices ends at the limit.
        ServerCase{"DrippingAnswer", "drip", "3.1.0", Outcome::Failure, "", lorimel::DialogResult::Ok, false, false, 1,
                   2000}),
    case_name);

// Looks for the pair exactly as the log writes it, as ["Accept", "application/octet-stream"], with
// case and the blank after the comma counting. A value containing quotes or backslashes would have
// to be passed in its escaped form.
bool has_header(const std::string &request, const std::string &name, const std::string &value) {
    return request.find("[\"" + name + "\", \"" + value + "\"]") != std::string::npos;
}

TEST_F(UpdateServerTest, SendsAnHttp10GetWithTheThreeHeaders) {
    TestServer &server = TestServer::instance();
    server.setMode("xml 1.0");
    CheckRun run;
    // run_check reads neither the name nor the mode of a case, so both stay empty; the mode was
    // set directly above.
    run_check(run, ServerCase{"", "", "1.0", Outcome::Latest}, scratch);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &r = requests[0];
    EXPECT_NE(r.find("\"requestline\": \"GET /downloads/WSQ/Lorimel_version.xml HTTP/1.0\""), std::string::npos) << r;
    EXPECT_TRUE(has_header(r, "User-Agent", "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1")) << r;
    EXPECT_TRUE(has_header(r, "Accept", "application/octet-stream")) << r;
    EXPECT_TRUE(has_header(r, "Authorization", std::string("token ") + kToken)) << r;
}

// The redirect is followed, but only the first host may see the token. Our version equals the one
// behind the redirect, so the Latest message also shows that the second answer was used.
TEST_F(UpdateServerTest, KeepsTheTokenFromAnotherHost) {
    TestServer &server = TestServer::instance();
    // Same server, reached under another name: another host as far as the token goes.
    server.setMode("redirect https://127.0.0.1:" + std::to_string(server.mainPort()) +
                   "/downloads/WSQ/Lorimel_version.xml?final");
    CheckRun run;
    run_check(run, ServerCase{"", "", "1.0.0", Outcome::Latest}, scratch);
    ASSERT_EQ(run.dialogs.messages.size(), 1u);
    EXPECT_EQ(run.dialogs.messages[0].text, kLatest);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(kToken), std::string::npos);
    // Searches for the header's name and not the token, so an empty or altered Authorization
    // header would fail as well.
    EXPECT_EQ(requests[1].find("Authorization"), std::string::npos) << requests[1];
    EXPECT_TRUE(has_header(requests[1], "Accept", "application/octet-stream"));
}

// The token in the settings is left unset; the header then has to be absent altogether, not sent
// with an empty value.
TEST_F(UpdateServerTest, SendsNoAuthorizationWithoutAToken) {
    TestServer &server = TestServer::instance();
    server.setMode("xml 1.0");
    RecordingDialogs dialogs;
    lorimel::UpdateSettings settings;
    settings.host = QString("localhost:%1").arg(server.mainPort());
    settings.caBundle = QString::fromStdString(server.file("ca.pem"));
    lorimel::UpdateCheck check(dialogs, nullptr, settings, "1.0");
    bool finished = false;
    QObject::connect(&check, &lorimel::UpdateCheck::finished, [&] { finished = true; });
    check.MenuCheckForWSQUpdatesClick();
    ASSERT_TRUE(spin_until([&] { return finished; }, 20000));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
}

class UpdateWindowTest : public PageTest {};

// Through the window's menu, against a server that never answers: the window
// keeps handling events, a second check is ignored, and the time-out ends it.
TEST_F(UpdateWindowTest, StalledServerTimesOutWhileTheWindowStaysLive) {
    TestServer &server = TestServer::instance();
    ASSERT_TRUE(server.ready());
    server.setMode("stall");
    // Here the settings travel through the file, so it has to be written before start() creates
    // the window.
    writeSettings("[Update]\nhost=localhost:" + std::to_string(server.mainPort()) + "\ntoken=" + kToken +
                  "\nca_bundle=" + server.file("ca.pem") + "\n");
    StderrCapture capture(dir.file("stderr.txt"));
    auto &w = start();
    w.MenuCheckForWSQUpdates->trigger();
    ASSERT_TRUE(w.UpdateChecker->running());
    // The status line says a check runs, and answers a second request.
    auto *notice = w.findChild<QLabel *>("UpdateCheckStatusLabel");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Checking for updates...");

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    // The condition is never true, so this simply runs the event loop for 600 ms. The 50 ms ticker
    // could fire about 12 times; asking for 5 leaves room for a slow machine.
    spin_until([] { return false; }, 600);
    EXPECT_GE(ticks, 5);  // the event loop ran while the request waited
    // Triggered while the first check still waits. Only the notice may change: the single message
    // and single request asserted at the end show that no second check began.
    w.MenuCheckForWSQUpdates->trigger();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Still checking for updates, please wait...");

    // The clock starts after the 600 ms spin, so the 9 seconds below bound only the rest of the
    // wait.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(spin_until([&] { return !w.UpdateChecker->running(); }, 20000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(9));
    EXPECT_FALSE(notice->isVisible());
    // The window is destroyed before the capture ends, so that output from closing is searched
    // too. Neither w nor notice may be used from here on.
    w.close();
    window.reset();
    const std::string err = capture.finish();

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kFailure);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(err.find(kToken), std::string::npos) << err;
}

// Every message box shows its text as plain text: a server's or a file's
// words can carry markup and links, which must stay inert.
struct BoxCase {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*show)(lorimel::QtDialogs &, const QString &);
};

void PrintTo(const BoxCase &c, std::ostream *out) { *out << c.name; }

class MessageBoxTest : public testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override { test_application(); }
};

TEST_P(MessageBoxTest, ShowsMarkupAsPlainText) {
    const QString text = "Newer version 9.9 <a href=\"file:///etc/passwd\">release notes</a> is available";
    // Stays empty when no box was ever seen, which tells that case apart from a box with the wrong
    // format.
    std::optional<Qt::TextFormat> format;
    QString shown;
    QTimer poll;
    // The box is modal, so show() below returns only once it is closed. This timer runs inside the
    // box's own event loop, notes the format and text, then closes it; without it the test would
    // hang.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (!box || !box->isVisible()) continue;
            format = box->textFormat();
            shown = box->text();
            box->done(QMessageBox::Cancel);
        }
    });
    // Has to run before show(), since nothing after that call executes while the box is open.
    poll.start(10);
    lorimel::QtDialogs dialogs;
    GetParam().show(dialogs, text);
    poll.stop();
    ASSERT_TRUE(format.has_value());
    // With Qt's default, AutoText, the link in this text would be recognised as markup and
    // rendered, so the format has to be set explicitly by each dialog method.
    EXPECT_EQ(*format, Qt::PlainText);
    EXPECT_EQ(shown, text);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    testing::Values(
        BoxCase{"InformationOk",
                [](lorimel::QtDialogs &d, const QString &t) { d.information(nullptr, t, lorimel::DialogButtons::Ok); }},
        BoxCase{"InformationOkCancel",
                [](lorimel::QtDialogs &d, const QString &t) {
                    d.information(nullptr, t, lorimel::DialogButtons::OkCancel);
                }},
        BoxCase{"Plain", [](lorimel::QtDialogs &d, const QString &t) { d.plain(nullptr, t); }},
        BoxCase{"Error", [](lorimel::QtDialogs &d, const QString &t) { d.error(nullptr, t, "Caption"); }},
        BoxCase{"Message", [](lorimel::QtDialogs &d, const QString &t) { d.message(nullptr, t, "Caption"); }}),
    [](const testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

}  // namespace
