// Reports kept for later: the window queues a report the service did not accept, names the
// earlier ones and sends them after its own; "+send-pending" sends the queue without a window.
// The web service is the in-process HTTPS stand-in; the headless mode runs the built program.

#include "app/kpendingsender.h"
#include "app/kreportqueue.h"
#include "app/reportheader.h"
#include "app/translations.h"
#include "base/processvalues.h"
#include "logging/loggingmanager.h"
#include "settings/ksettingsmanager.h"
#include "skin/kstatusprogressbar.h"
#include "support/apitestserver.h"
#include "support/reportwindowdriver.h"
#include "support/testenvironment.h"
#include "support/testproxyserver.h"
#include "support/testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QtTest>
#include <QtWidgets>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Version = 0x010203;
constexpr int FlowEnded = WindowSession::FlowEnded;

QString program()
{
    return QString::fromLocal8Bit(qgetenv("DUMPREPORTER_BIN"));
}

int modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// What the stand-in answers to both methods when the order of requests is not known beforehand.
ApiTestServer::Answer acceptEverything()
{
    ApiTestServer::Answer answer = ApiTestServer::loginOk();
    answer.body += "result=\"1\"\n";
    return answer;
}

// The progress row's text while another reporter sends the window's report.
const QString waitingText = QStringLiteral("Another Velmora reporter is sending this report…");

// A user that the tests' files are handed to, so that they belong to someone else.
constexpr uid_t OtherUser = 65534;

// The lock file of a reporter that died while it held the lock: it names a process that is gone.
QByteArray deadLock()
{
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    gone.waitForStarted();
    const qint64 pid = gone.processId();
    gone.waitForFinished();
    return QByteArray::number(pid) + "\ndumpreporter\n" + QSysInfo::machineHostName().toUtf8()
        + "\n";
}

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(time, QFileDevice::FileModificationTime))
        qWarning("could not set the time of %s", qPrintable(path));
}

// The uploads among the requests, as their decoded dumps.
QList<QByteArray> uploadedDumps(const QList<ApiTestServer::Request> &requests)
{
    QList<QByteArray> dumps;
    for (const ApiTestServer::Request &request : requests) {
        if (request.method == QLatin1String("upload_feedback2"))
            dumps << QByteArray::fromBase64(request.parameters.value("memorydump"));
    }
    return dumps;
}

} // namespace

class TestQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // The window.
    void windowEndKeepsUnsentReport_data();
    void windowEndKeepsUnsentReport();
    void windowSendsEarlierReports_data();
    void windowSendsEarlierReports();
    void exitWhileSendingEarlierReports();

    // The built program, "+send-pending".
    void sendPendingSendsAndEmptiesQueue_data();
    void sendPendingSendsAndEmptiesQueue();
    void sendPendingKeepsWhatFails_data();
    void sendPendingKeepsWhatFails();
    void twoSendersSendEachReportOnce();
    void sendPendingStillNeedsTheOtherOptions();
    void sendPendingThroughProxy_data();
    void sendPendingThroughProxy();

    // What the queue promises, each through the window and the built program.
    // Once: no two reporters send one report; the upload stops when its lock or its dump is lost.
    void eachReportOnce_data();
    void eachReportOnce();
    // Only the dump that was queued, only the user's own entries and folder.
    void onlyTheQueuedDump_data();
    void onlyTheQueuedDump();
    // The limits drop no live report for dead ones; what they drop is named, and its dump stays.
    void limitsLoseNothingLive_data();
    void limitsLoseNothingLive();
    // A refusal is final; answered failures are counted, failures to connect are not.
    void refusalAndAttempts_data();
    void refusalAndAttempts();
    // The command line says what it means; the exit code says whether the queue is empty.
    void commandLineAndExitCode_data();
    void commandLineAndExitCode();
    void dumpsIsAFreeWordOnly_data();
    void dumpsIsAFreeWordOnly();

private:
    KReportQueue queue() const { return KReportQueue(m_home->cachePath() + "pending/"); }
    QString file(const QString &name) const { return m_files.filePath(name); }
    // Queues a report of a new dump file with these bytes.
    KPendingReport queueReport(const QString &name, const QByteArray &bytes, const QString &comment,
        int version = Version) const;
    // Remembers a login and a password in the store that the program opens with -c co -s so.
    void rememberLogin(const QString &login, const QString &password) const;
    QProcessEnvironment programEnvironment(bool display) const;
    QStringList sendPendingArguments() const;
    // Runs the program with "+send-pending" until it ends; its exit code, or -1. apiHost, when
    // given, is the service's address for this run.
    int runSendPending(bool display = true, const QString &apiHost = QString());
    // Starts the program with these arguments (by default those of "+send-pending").
    void startProgram(QProcess &process, bool display = true, const QStringList &arguments = {},
        const QString &apiHost = QString()) const;
    // Waits until the program ends: its exit code, or -1.
    static int finish(QProcess &process);
    QByteArray newLog();
    // The entry file of a dump as JSON; the same written back with these fields replaced.
    QJsonObject entryObject(const QString &dumpPath) const;
    bool changeEntry(const QString &dumpPath, const QJsonObject &changes) const;
    // The attempts an entry counts (0 when it names none), -1 when the dump has no entry.
    int attemptsOf(const QString &dumpPath) const;
    // Whether the lock of a dump's entry names this process as its holder.
    bool lockHeldBy(const QString &dumpPath, qint64 pid) const;

    std::unique_ptr<TestEnvironment> m_home;
    QTemporaryDir m_files;
    std::unique_ptr<ApiTestServer> m_server;
    std::unique_ptr<TestLogFile> m_log;
};

void TestQueue::initTestCase()
{
    QVERIFY2(QFile::exists(program()), "DUMPREPORTER_BIN must name the built program");
    m_home = std::make_unique<TestEnvironment>();
    m_home->logToFile();
    m_log = std::make_unique<TestLogFile>(m_home->logFile());
    setVersionNumber(Version);
    // The English texts as start-up shows them: "1 second", "1 earlier report".
    installTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    m_home->useSettings(Version, QStringLiteral("co"), QStringLiteral("so")).trustTestCa();
    m_server = std::make_unique<ApiTestServer>();
    QVERIFY(m_server->startListening());
    m_home->useApiHost(m_server->hostAndPort());
}

void TestQueue::init()
{
    m_server->releaseAnswers();
    m_server->clear();
    m_server->setDefaultAnswer(ApiTestServer::result("0"));
    QDir(m_home->cachePath() + "pending").removeRecursively();
    for (const QString &name : QDir(m_files.path()).entryList(QDir::Files))
        QFile::remove(m_files.filePath(name));
    rememberLogin(QStringLiteral("someone"), QStringLiteral("secret"));
    newLog();
}

void TestQueue::cleanupTestCase()
{
    m_server.reset();
    m_home.reset();
}

KPendingReport TestQueue::queueReport(
    const QString &name, const QByteArray &bytes, const QString &comment, int version) const
{
    KPendingReport report;
    report.dumpPath = file(name);
    report.comment = comment;
    report.reportTime = QDateTime(QDate(2014, 2, 3), QTime(9, 5), Qt::OffsetFromUTC, 3600);
    report.version = version;
    if (!writeTestFile(report.dumpPath, bytes) || !queue().add(report))
        qWarning("could not queue %s", qPrintable(name));
    return report;
}

void TestQueue::rememberLogin(const QString &login, const QString &password) const
{
    QSettings store(m_home->path() + "/.config/co/so.conf", QSettings::IniFormat);
    store.setValue("Login_vm", login);
    store.setValue("Passwd_vm", password);
}

QByteArray TestQueue::newLog()
{
    return m_log->newBytes();
}

QProcessEnvironment TestQueue::programEnvironment(bool display) const
{
    QProcessEnvironment env = m_home->programEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_home->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!display) {
        for (const char *name : { "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY" })
            env.remove(name);
    }
    return env;
}

QStringList TestQueue::sendPendingArguments() const
{
    // The word anywhere on the line; no dump.
    return { "-v", "66051", "+send-pending", "--company=co", "-s", "so" };
}

int TestQueue::runSendPending(bool display, const QString &apiHost)
{
    QProcess process;
    startProgram(process, display, {}, apiHost);
    return finish(process);
}

void TestQueue::startProgram(
    QProcess &process, bool display, const QStringList &arguments, const QString &apiHost) const
{
    QProcessEnvironment env = programEnvironment(display);
    if (!apiHost.isEmpty())
        env.insert("VELMORA_API_HOST", apiHost);
    process.setProcessEnvironment(env);
    process.start(program(), arguments.isEmpty() ? sendPendingArguments() : arguments);
}

QJsonObject TestQueue::entryObject(const QString &dumpPath) const
{
    return QJsonDocument::fromJson(readTestFile(queue().entryPath(dumpPath))).object();
}

bool TestQueue::changeEntry(const QString &dumpPath, const QJsonObject &changes) const
{
    QJsonObject object = entryObject(dumpPath);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return writeTestFile(queue().entryPath(dumpPath), QJsonDocument(object).toJson());
}

int TestQueue::attemptsOf(const QString &dumpPath) const
{
    if (!QFile::exists(queue().entryPath(dumpPath)))
        return -1;
    return entryObject(dumpPath).value("attempts").toInt(0);
}

bool TestQueue::lockHeldBy(const QString &dumpPath, qint64 pid) const
{
    QLockFile lock(queue().lockPath(dumpPath));
    qint64 holder = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&holder, &host, &application) && holder == pid;
}

int TestQueue::finish(QProcess &process)
{
    // An event loop that ran meanwhile may have seen the end already.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("standard error: %s", errors.constData());
    return process.exitCode();
}

void TestQueue::windowEndKeepsUnsentReport_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<ApiTestServer::Answer>>("answers");
    QTest::addColumn<bool>("press");
    QTest::addColumn<bool>("queued");
    using Answers = QList<ApiTestServer::Answer>;
    QTest::newRow("closed without pressing Send") << "secret" << Answers {} << false << false;
    QTest::newRow("upload failed, then Exit")
        << "secret" << Answers { ApiTestServer::loginOk(), ApiTestServer::result("0") } << true
        << true;
    QTest::newRow("sign-in refused, then Exit")
        << "wrong" << Answers { ApiTestServer::loginRefused() } << true << true;
    QTest::newRow("no password, then Exit") << "" << Answers {} << true << true;
    QTest::newRow("accepted") << "secret"
                              << Answers { ApiTestServer::loginOk(), ApiTestServer::result("1") }
                              << true << false;
}

void TestQueue::windowEndKeepsUnsentReport()
{
    QFETCH(QString, password);
    QFETCH(QList<ApiTestServer::Answer>, answers);
    QFETCH(bool, press);
    QFETCH(bool, queued);
    const QByteArray dump = "MDMP window dump";
    const QString dumpPath = file("crash.dmp");
    QVERIFY(writeTestFile(dumpPath, dump));
    m_server->script(answers);

    const mode_t previousMask = ::umask(0);
    BoxCloser boxes;
    {
        WindowSession session(dumpPath, Version);
        session.type("lineEditLogin", QStringLiteral("someone"));
        session.type("lineEditPassword", password);
        session.typeComment(QStringLiteral("It crashed."));
        if (press) {
            const int code = session.pressSend(boxes);
            QCOMPARE(code, queued ? FlowEnded : 0);
            // After the failure the user adds to the comment before leaving.
            QTest::keyClicks(session.child<QPlainTextEdit>("textEditFeedback"), " Twice.");
        }
        if (press)
            QTest::mouseClick(session.child<QPushButton>("buttonExit"), Qt::LeftButton);
        else
            session.dialog->close();
    }
    ::umask(previousMask);

    const QList<KPendingReport> entries = queue().entries();
    if (!queued) {
        QVERIFY(entries.isEmpty());
        QCOMPARE(QFile::exists(dumpPath), !press);
        return;
    }
    QCOMPARE(entries.size(), 1);
    const KPendingReport &entry = entries.first();
    QCOMPARE(entry.dumpPath, dumpPath);
    QCOMPARE(entry.comment, QStringLiteral("It crashed. Twice."));
    QCOMPARE(entry.version, Version);
    QCOMPARE(readTestFile(dumpPath), dump);
    // The time is the one the sent system line named, when a system line went out.
    const QList<ApiTestServer::Request> requests = m_server->requests();
    if (!requests.isEmpty() && requests.last().method == "upload_feedback2") {
        const QString message = QString::fromUtf8(requests.last().parameters.value("message"));
        QCOMPARE(message,
            reportHeader(Version, operatingSystemName(), entry.reportTime) + "It crashed.");
    } else {
        QVERIFY(qAbs(entry.reportTime.secsTo(QDateTime::currentDateTime())) < 120);
    }
    // Owner-only, whatever the creation mask; the lock went with the window.
    QCOMPARE(modeOf(m_home->cachePath() + "pending"), 0700);
    QCOMPARE(modeOf(queue().entryPath(dumpPath)), 0600);
    QCOMPARE(QDir(m_home->cachePath() + "pending").entryList(QDir::Files).size(), 1);
}

void TestQueue::windowSendsEarlierReports_data()
{
    QTest::addColumn<int>("earlier");
    QTest::addColumn<QString>("line");
    QTest::newRow("one") << 1 << "1 earlier report waits to be sent; it is sent after this one.";
    QTest::newRow("two") << 2 << "2 earlier reports wait to be sent; they are sent after this one.";
}

void TestQueue::windowSendsEarlierReports()
{
    QFETCH(int, earlier);
    QFETCH(QString, line);
    QList<KPendingReport> reports;
    for (int i = 0; i < earlier; ++i)
        reports << queueReport(QStringLiteral("earlier%1.dmp").arg(i),
            "MDMP earlier " + QByteArray::number(i), QStringLiteral("Earlier %1").arg(i),
            0x020304 + i);
    // Neither a report whose dump has gone nor the window's own dump counts.
    queueReport(QStringLiteral("gone.dmp"), "MDMP gone", QStringLiteral("gone"));
    QVERIFY(QFile::remove(file("gone.dmp")));
    const QString own = file("crash.dmp");
    queueReport(QStringLiteral("crash.dmp"), "MDMP own", QStringLiteral("own, earlier"));

    // The service takes the own report and the first earlier one; the last one fails.
    QList<ApiTestServer::Answer> answers { ApiTestServer::loginOk(), ApiTestServer::result("1") };
    for (int i = 0; i < earlier; ++i)
        answers << ApiTestServer::result(i == earlier - 1 ? "0" : "1");
    m_server->script(answers);

    BoxCloser boxes;
    WindowSession session(own, Version);
    auto *pending = session.child<QLabel>("labelPendingReports");
    QVERIFY(pending);
    QVERIFY(pending->isVisible());
    QCOMPARE(pending->text(), line);
    // Under the header.
    QCOMPARE(session.dialog->layout()->indexOf(pending), 1);

    session.type("lineEditLogin", QStringLiteral("someone"));
    session.type("lineEditPassword", QStringLiteral("secret"));
    session.typeComment(QStringLiteral("own"));
    QStringList progressTexts;
    auto *progress = session.child<QLabel>("labelProgress");
    const int code = session.runFlow(
        boxes, [&] { QTest::mouseClick(session.child<QPushButton>("buttonSend"), Qt::LeftButton); },
        [&] {
            if (progressTexts.isEmpty() || progressTexts.last() != progress->text())
                progressTexts << progress->text();
            return false;
        });
    QCOMPARE(code, 0);
    QVERIFY(boxes.seen.isEmpty());

    QStringList expectedTexts;
    for (int i = 0; i < earlier; ++i)
        expectedTexts << QStringLiteral("Sending earlier report %1 of %2…").arg(i + 1).arg(earlier);
    QCOMPARE(progressTexts.mid(1), expectedTexts);

    const QList<ApiTestServer::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 2 + earlier);
    QVERIFY(requests.at(1).parameters.value("message").endsWith("\n\nown"));
    for (int i = 0; i < earlier; ++i) {
        const auto &upload = requests.at(2 + i);
        QCOMPARE(upload.method, QStringLiteral("upload_feedback2"));
        QCOMPARE(QString::fromUtf8(upload.parameters.value("message")),
            KPendingSender::reportMessage(reports.at(i)));
        QCOMPARE(QByteArray::fromBase64(upload.parameters.value("memorydump")),
            "MDMP earlier " + QByteArray::number(i));
        QCOMPARE(upload.parameters.value("crash"), QByteArray("1"));
    }
    // Accepted: dump and entry gone. Failed: both stay.
    QVERIFY(!QFile::exists(own));
    for (int i = 0; i < earlier - 1; ++i)
        QVERIFY(!QFile::exists(reports.at(i).dumpPath));
    QVERIFY(QFile::exists(reports.last().dumpPath));
    const QList<KPendingReport> left = queue().entries();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().dumpPath, reports.last().dumpPath);
    QCOMPARE(left.first().comment, reports.last().comment);
    QCOMPARE(left.first().attempts, 1);
}

void TestQueue::exitWhileSendingEarlierReports()
{
    // Each earlier report takes seconds at the transport's pace; Exit comes during the first.
    queueReport(QStringLiteral("earlier0.dmp"), QByteArray(20000, 'A'), QStringLiteral("a"));
    queueReport(QStringLiteral("earlier1.dmp"), QByteArray(20000, 'B'), QStringLiteral("b"));
    const QString own = file("crash.dmp");
    QVERIFY(writeTestFile(own, "MDMP own"));
    m_server->setDefaultAnswer(ApiTestServer::result("1"));
    m_server->script({ ApiTestServer::loginOk() });

    BoxCloser boxes;
    WindowSession session(own, Version);
    session.type("lineEditLogin", QStringLiteral("someone"));
    session.type("lineEditPassword", QStringLiteral("secret"));
    auto *progress = session.child<QLabel>("labelProgress");
    auto *bar = session.child<QProgressBar>("progressUpload");
    bool exitPressed = false;
    const int code = session.runFlow(
        boxes, [&] { QTest::mouseClick(session.child<QPushButton>("buttonSend"), Qt::LeftButton); },
        [&] {
            if (!progress->text().startsWith(QLatin1String("Sending earlier report 1"))
                || bar->value() == 0)
                return false;
            QTest::mouseClick(session.child<QPushButton>("buttonExit"), Qt::LeftButton);
            exitPressed = true;
            return true;
        });
    QCOMPARE(code, 0);
    QVERIFY(exitPressed);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(!QFile::exists(own));
    QCOMPARE(readTestFile(file("earlier0.dmp")), QByteArray(20000, 'A'));
    QCOMPARE(readTestFile(file("earlier1.dmp")), QByteArray(20000, 'B'));
    QCOMPARE(queue().entries().size(), 2);
    // The abandoned upload's lock is let go once the client has stopped.
    session.client->shutDown();
    QTRY_VERIFY(queue().tryLock(file("earlier0.dmp")) != nullptr);
    QCOMPARE(m_server->methods(), QStringList({ "login", "upload_feedback2" }));
}

void TestQueue::sendPendingSendsAndEmptiesQueue_data()
{
    QTest::addColumn<bool>("display");
    QTest::newRow("display") << true;
    QTest::newRow("no display") << false;
}

void TestQueue::sendPendingSendsAndEmptiesQueue()
{
    QFETCH(bool, display);
    const KPendingReport first
        = queueReport(QStringLiteral("first.dmp"), "MDMP\x01\x02 first" + QByteArray(300, '\0'),
            QString::fromUtf8("First, \"ü\"\nline two"), 0x020304);
    const KPendingReport second
        = queueReport(QStringLiteral("second.dmp"), "MDMP second", QString(), 0x010203);
    m_server->script({ ApiTestServer::loginOk() });
    m_server->setDefaultAnswer(ApiTestServer::result("1"));

    QCOMPARE(runSendPending(display), 0);
    const QList<ApiTestServer::Request> requests = m_server->requests();
    QCOMPARE(m_server->methods(), QStringList({ "login", "upload_feedback2", "upload_feedback2" }));
    // Signed in with the remembered login and password.
    QCOMPARE(requests.at(0).parameters.value("login"), QByteArray("someone"));
    QCOMPARE(requests.at(0).parameters.value("passwd"), QByteArray("secret"));
    // Oldest first, each with its saved comment behind the system line of its saved time and
    // version.
    QCOMPARE(QString::fromUtf8(requests.at(1).parameters.value("message")),
        "This report has been generated by Velmora v2.3.4 running on " + operatingSystemName()
            + " on 2014-02-03T09:05:00\n\n" + first.comment);
    QCOMPARE(QString::fromUtf8(requests.at(2).parameters.value("message")),
        "This report has been generated by Velmora v1.2.3 running on " + operatingSystemName()
            + " on 2014-02-03T09:05:00\n\n");
    QCOMPARE(uploadedDumps(requests),
        QList<QByteArray>({ "MDMP\x01\x02 first" + QByteArray(300, '\0'), "MDMP second" }));
    QCOMPARE(requests.at(1).version, QStringLiteral("win1.2.3"));
    QVERIFY(!QFile::exists(first.dumpPath));
    QVERIFY(!QFile::exists(second.dumpPath));
    QVERIFY(queue().entries().isEmpty());
    QVERIFY(QDir(m_home->cachePath() + "pending").entryList(QDir::Files).isEmpty());
    const QByteArray log = newLog();
    QVERIFY2(log.contains("Every unsent report has been sent."), log);
    QVERIFY(!log.contains("No display"));

    // Nothing left: a second run sends nothing and signs in to nothing.
    m_server->clear();
    QCOMPARE(runSendPending(display), 0);
    QVERIFY(m_server->requests().isEmpty());
}

void TestQueue::sendPendingKeepsWhatFails_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QList<ApiTestServer::Answer>>("answers");
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<QByteArray>("logged");
    using Answers = QList<ApiTestServer::Answer>;
    QTest::newRow("upload status 500")
        << "someone" << Answers { ApiTestServer::loginOk(), ApiTestServer::status(500) }
        << QStringList { "login", "upload_feedback2" }
        << QByteArray("Unsent report 1 of 1 failed with the following code: 4; it stays queued: ");
    QTest::newRow("sign-in refused")
        << "someone" << Answers { ApiTestServer::loginRefused() } << QStringList { "login" }
        << QByteArray("Sign-in of someone failed with the following code: 3; 1 unsent reports "
                      "stay queued.");
    QTest::newRow("no remembered login")
        << "" << Answers {} << QStringList {}
        << QByteArray("No login and password are remembered: 1 unsent reports stay queued.");
}

void TestQueue::sendPendingKeepsWhatFails()
{
    QFETCH(QString, login);
    QFETCH(QList<ApiTestServer::Answer>, answers);
    QFETCH(QStringList, methods);
    QFETCH(QByteArray, logged);
    rememberLogin(login, QStringLiteral("secret"));
    const KPendingReport report
        = queueReport(QStringLiteral("crash.dmp"), "MDMP kept", QStringLiteral("kept"));
    m_server->script(answers);

    QCOMPARE(runSendPending(), 1);
    QCOMPARE(m_server->methods(), methods);
    QCOMPARE(readTestFile(report.dumpPath), QByteArray("MDMP kept"));
    const QList<KPendingReport> entries = queue().entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().comment, QStringLiteral("kept"));
    const QByteArray log = newLog();
    QVERIFY2(log.contains(" WARN  qx.velmora  - \t[KPendingSender::sendAll]: \t" + logged), log);
    // The lock went with the program.
    QVERIFY(queue().tryLock(report.dumpPath));
}

void TestQueue::twoSendersSendEachReportOnce()
{
    QList<QByteArray> dumps;
    for (int i = 0; i < 4; ++i) {
        // About half a second each at the transport's pace.
        dumps << QByteArray(2500, char('a' + i));
        queueReport(QStringLiteral("crash%1.dmp").arg(i), dumps.last(), QString::number(i));
    }
    m_server->setDefaultAnswer(acceptEverything());
    // Both sign in before either sends: they go through the queue side by side.
    m_server->holdAnswers();

    QProcess one;
    QProcess two;
    for (QProcess *process : { &one, &two }) {
        process->setProcessEnvironment(programEnvironment(true));
        process->start(program(), sendPendingArguments());
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().size(), 2, 20000);
    m_server->releaseAnswers();
    QVERIFY(one.waitForFinished(60000));
    QVERIFY(two.waitForFinished(60000));
    QCOMPARE(one.exitStatus(), QProcess::NormalExit);
    QCOMPARE(two.exitStatus(), QProcess::NormalExit);
    // A reporter that found a report in the other's hands may end before the other is done.
    QVERIFY(one.exitCode() == 0 || two.exitCode() == 0);
    QVERIFY(one.exitCode() <= 1 && two.exitCode() <= 1);

    QList<QByteArray> sent = uploadedDumps(m_server->requests());
    std::sort(sent.begin(), sent.end());
    QCOMPARE(sent, dumps);
    QVERIFY(queue().entries().isEmpty());
    for (int i = 0; i < 4; ++i)
        QVERIFY(!QFile::exists(file(QStringLiteral("crash%1.dmp").arg(i))));
}

void TestQueue::sendPendingStillNeedsTheOtherOptions()
{
    const KPendingReport report
        = queueReport(QStringLiteral("crash.dmp"), "MDMP kept", QStringLiteral("kept"));
    QProcess process;
    process.setProcessEnvironment(programEnvironment(true));
    process.start(program(), { "+send-pending", "-v", "66051", "-c", "co" });
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 255);
    QVERIFY(process.readAllStandardError().startsWith("Requred argument --soft not found!!!\n"));
    QVERIFY(m_server->requests().isEmpty());
    QCOMPARE(queue().entries().size(), 1);
}

// "+dumps" switches the raw traffic dump on as a word of its own, never as an option's value.
void TestQueue::dumpsIsAFreeWordOnly_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("dumped");
    QTest::newRow("a word of its own") << QStringList { "+dumps" } << true;
    QTest::newRow("the value of -r") << QStringList { "-r", "+dumps" } << false;
    QTest::newRow("not there") << QStringList() << false;
}

void TestQueue::dumpsIsAFreeWordOnly()
{
    QFETCH(QStringList, words);
    QFETCH(bool, dumped);
    const QString rawDump = m_home->cachePath() + QStringLiteral("raw_network_data_alt.txt");
    QFile::remove(rawDump);
    queueReport(QStringLiteral("dumped.dmp"), "MDMP dumped", QStringLiteral("dumped"));
    m_server->script({ ApiTestServer::loginOk() });
    m_server->setDefaultAnswer(ApiTestServer::result("1"));
    QProcess process;
    startProgram(process, true, words + sendPendingArguments());
    QCOMPARE(finish(process), 0);
    QCOMPARE(m_server->uploads().size(), 1);
    QCOMPARE(QFile::exists(rawDump), dumped);
    if (dumped)
        QVERIFY(readTestFile(rawDump).contains("method=upload_feedback2"));
}

QTEST_MAIN(TestQueue)
// Velmora starts the reporter with its own environment: a proxy named there carries the reports,
// and the proxy's credentials come from the settings store.
void TestQueue::sendPendingThroughProxy_data()
{
    QTest::addColumn<TestProxyServer::Kind>("kind");
    QTest::newRow("tinyproxy") << TestProxyServer::Kind::Tinyproxy;
    QTest::newRow("squid") << TestProxyServer::Kind::Squid;
}

void TestQueue::sendPendingThroughProxy()
{
    QFETCH(TestProxyServer::Kind, kind);
    if (!TestProxyServer::installed(kind))
        QSKIP("the proxy is not installed");
    const std::unique_ptr<TestProxyServer> proxy
        = TestProxyServer::make(kind, "proxyman", "pr0xy-pa55", m_server->port());
    QVERIFY2(proxy->start(), qPrintable(proxy->errorText()));
    {
        QSettings store(m_home->path() + "/.config/co/so.conf", QSettings::IniFormat);
        store.setValue("ProxyUser", "proxyman");
        store.setValue("ProxyPass", "pr0xy-pa55");
    }
    const KPendingReport report
        = queueReport(QStringLiteral("proxied.dmp"), "MDMP proxied", "Sent through the proxy");
    m_server->script({ ApiTestServer::loginOk() });
    m_server->setDefaultAnswer(ApiTestServer::result("1"));

    QProcess process;
    QProcessEnvironment env = programEnvironment(false);
    env.insert("https_proxy", QString::fromLatin1(proxy->url()));
    env.remove("no_proxy");
    env.remove("NO_PROXY");
    process.setProcessEnvironment(env);
    process.start(program(), sendPendingArguments());
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray log = newLog();
    QVERIFY2(process.exitCode() == 0, log + proxy->log().toLocal8Bit());

    QCOMPARE(m_server->methods(), QStringList({ "login", "upload_feedback2" }));
    QCOMPARE(uploadedDumps(m_server->requests()), QList<QByteArray>({ "MDMP proxied" }));
    QVERIFY(!QFile::exists(report.dumpPath));
    // Both requests went through the proxy's tunnel, and no credential reached the log.
    QTRY_COMPARE(proxy->tunnels(), 2);
    QVERIFY2(log.contains("through the proxy 127.0.0.1:" + QByteArray::number(proxy->port())), log);
    QVERIFY(!log.contains("pr0xy-pa55"));
}

namespace {
// Who else reaches for the report while the program sends it.
enum class Rival {
    WindowWhileSent, // a second window on the same dump presses Send; the program's upload goes
    WindowAfterFailure, // the same, and the program's upload fails
    WindowExits, // the same, and the window's user presses Exit while it waits
    DumpDeleted, // the dump is deleted during the upload
    DumpReplaced, // a new file takes the dump's path during the upload
    LockTaken, // the entry's lock goes to another live holder during the upload
};
} // namespace

void TestQueue::eachReportOnce_data()
{
    QTest::addColumn<int>("rival");
    QTest::addColumn<QList<ApiTestServer::Answer>>("answers");
    QTest::addColumn<int>("uploads"); // complete uploads that reached the service
    QTest::addColumn<int>("programExit");
    QTest::addColumn<bool>("dumpStays");
    QTest::addColumn<bool>("entryStays");
    QTest::addColumn<QString>("said"); // what the window's state line says at its end, if anything
    QTest::addColumn<QByteArray>("logged");
    using Answers = QList<ApiTestServer::Answer>;
    const Answers programSends { ApiTestServer::loginOk() };

    QTest::newRow("a window waits while the program sends")
        << int(Rival::WindowWhileSent) << programSends << 1 << 0 << false << false
        << "Another Velmora reporter has sent this report."
        << QByteArray("Another reporter holds the unsent report of ");
    QTest::newRow("a window waits, the program fails, the window sends")
        << int(Rival::WindowAfterFailure)
        << Answers { ApiTestServer::loginOk(), ApiTestServer::status(500), ApiTestServer::loginOk(),
               ApiTestServer::result("1") }
        << 2 << 1 << false << false << QString()
        << QByteArray("Another reporter holds the unsent report of ");
    QTest::newRow("a window waits, and Exit leaves at once")
        << int(Rival::WindowExits) << programSends << 1 << 0 << false << false << QString()
        << QByteArray("Another reporter holds the unsent report of ");
    QTest::newRow("the dump is deleted during the upload")
        << int(Rival::DumpDeleted) << programSends << 0 << 0 << false << false << QString()
        << QByteArray("The dump of an unsent report has gone");
    QTest::newRow("a new dump takes the path during the upload")
        << int(Rival::DumpReplaced) << programSends << 0 << 0 << true << false << QString()
        << QByteArray("is not the one that was queued");
    QTest::newRow("the lock is taken during the upload")
        << int(Rival::LockTaken) << programSends << 0 << 1 << true << true << QString()
        << QByteArray("is being sent by another reporter");
}

void TestQueue::eachReportOnce()
{
    QFETCH(int, rival);
    QFETCH(QList<ApiTestServer::Answer>, answers);
    QFETCH(int, uploads);
    QFETCH(int, programExit);
    QFETCH(bool, dumpStays);
    QFETCH(bool, entryStays);
    QFETCH(QString, said);
    QFETCH(QByteArray, logged);
    const bool window = rival <= int(Rival::WindowExits);

    // About three seconds at the transport's pace.
    const QByteArray bytes(20000, 'A');
    const QString dumpPath = queueReport(QStringLiteral("crash.dmp"), bytes, "kept").dumpPath;
    // The first window was killed while it sent: its entry and its lock stay.
    QVERIFY(writeTestFile(queue().lockPath(dumpPath), deadLock()));
    m_server->setDefaultAnswer(acceptEverything());
    m_server->script(answers);
    const qint64 arrivedBefore = m_server->server().bytesArrived();

    QProcess sender;
    startProgram(sender);
    QTRY_VERIFY_WITH_TIMEOUT(lockHeldBy(dumpPath, sender.processId()), 20000);

    QByteArray replacement;
    std::unique_ptr<QLockFile> taken;
    if (window) {
        int restarts = 0;
        bool waited = false;
        BoxCloser boxes;
        {
            WindowSession session(dumpPath, Version);
            session.dialog->setRestartCommand(QStringLiteral("velmora --again"),
                [&restarts](const RestartCommand &) { return ++restarts > 0; });
            session.type("lineEditLogin", QStringLiteral("someone"));
            session.type("lineEditPassword", QStringLiteral("secret"));
            auto *bar = session.child<KStatusProgressBar>("progressUpload");
            const int code = session.runFlow(
                boxes,
                [&] {
                    QTest::mouseClick(session.child<QPushButton>("buttonSend"), Qt::LeftButton);
                },
                [&] {
                    // The whole text: the bar may show it shortened.
                    if (bar->statusText() != waitingText)
                        return false;
                    waited = true;
                    if (rival != int(Rival::WindowExits))
                        return false;
                    QTest::mouseClick(session.child<QPushButton>("buttonExit"), Qt::LeftButton);
                    return true;
                });
            QCOMPARE(code, 0);
            if (!said.isEmpty()) {
                const QString state = session.child<QLabel>("labelProgress")->text();
                QVERIFY2(state.contains(said), qPrintable(state));
            }
        }
        QVERIFY(waited);
        QCOMPARE(restarts, 1);
        QVERIFY(boxes.seen.isEmpty());
    } else {
        // Well into the upload, short of its end.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->server().bytesArrived() - arrivedBefore > 12000, 20000);
        switch (Rival(rival)) {
        case Rival::DumpDeleted:
            QVERIFY(QFile::remove(dumpPath));
            break;
        case Rival::DumpReplaced: {
            replacement = "MDMP a later crash";
            QVERIFY(writeTestFile(dumpPath + ".new", replacement));
            QCOMPARE(::rename(QFile::encodeName(dumpPath + ".new").constData(),
                         QFile::encodeName(dumpPath).constData()),
                0);
            break;
        }
        case Rival::LockTaken:
            QVERIFY(QFile::remove(queue().lockPath(dumpPath)));
            taken = std::make_unique<QLockFile>(queue().lockPath(dumpPath));
            taken->setStaleLockTime(0);
            QVERIFY(taken->tryLock(0));
            break;
        default:
            break;
        }
    }
    QCOMPARE(finish(sender), programExit);

    const QList<QByteArray> sent = m_server->uploads();
    QCOMPARE(sent.size(), uploads);
    for (const QByteArray &dump : sent)
        QVERIFY(dump == bytes);
    QCOMPARE(readTestFile(dumpPath),
        dumpStays ? (replacement.isEmpty() ? bytes : replacement) : QByteArray("<missing>"));
    QCOMPARE(QFile::exists(queue().entryPath(dumpPath)), entryStays);
    if (taken) {
        // The program left the other holder's lock alone.
        QVERIFY(lockHeldBy(dumpPath, QCoreApplication::applicationPid()));
        taken->unlock();
    }
    const QByteArray log = newLog();
    QVERIFY2(log.contains(logged), log);
}

namespace {
// What lies at the queued dump's path, or in the queue, when the program runs.
enum class Swap {
    LaterCrash, // a later crash wrote its dump to the same path
    SameSizeAndTime, // other bytes of the same size, with the old modification time
    SymbolicLink, // the path became a link to a file of the same bytes and time
    NeverADump, // an entry, as the earlier version wrote them, names a private file
    OthersEntry, // the entry belongs to another user
    OpenFolder, // the queue's folder was open to everybody
    OthersFolder, // the queue's folder belongs to another user
};
} // namespace

void TestQueue::onlyTheQueuedDump_data()
{
    QTest::addColumn<int>("swap");
    QTest::addColumn<int>("programExit");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("entryStays");
    QTest::addColumn<QByteArray>("logged");
    const QByteArray notQueued("WARN  qx.velmora  - \t[KPendingSender::sendReport]: \tThe dump of "
                               "an unsent report is not the one that was queued; the report is "
                               "dropped and the dump kept: ");

    QTest::newRow("a later crash's dump at the queued path")
        << int(Swap::LaterCrash) << 0 << false << false << notQueued;
    QTest::newRow("other bytes of the same size and time")
        << int(Swap::SameSizeAndTime) << 0 << false << false << notQueued;
    QTest::newRow("a symbolic link to the same bytes")
        << int(Swap::SymbolicLink) << 0 << false << false << notQueued;
    QTest::newRow("an entry naming a private file")
        << int(Swap::NeverADump) << 0 << false << false
        << QByteArray("An unsent report without the fingerprint of its dump is dropped; the dump "
                      "is kept: ");
    QTest::newRow("an entry of another user")
        << int(Swap::OthersEntry) << 1 << false << true
        << QByteArray("An unsent report that is not a file of this user is left alone: ");
    QTest::newRow("a folder open to everybody")
        << int(Swap::OpenFolder) << 0 << true << false << QByteArray("Unsent report 1 of 1 sent: ");
    QTest::newRow("a folder of another user")
        << int(Swap::OthersFolder) << 1 << false << true
        << QByteArray("ERROR qx.velmora  - \t[KReportQueue::secureFolder]: \tThe folder of "
                      "unsent reports does not belong to this user; the queue is not used: ");
}

void TestQueue::onlyTheQueuedDump()
{
    QFETCH(int, swap);
    QFETCH(int, programExit);
    QFETCH(bool, sent);
    QFETCH(bool, entryStays);
    QFETCH(QByteArray, logged);
    if ((Swap(swap) == Swap::OthersEntry || Swap(swap) == Swap::OthersFolder) && ::geteuid() != 0)
        QSKIP("handing a file to another user takes root");

    const QByteArray queued = "MDMP the crash the user chose to send";
    QString dumpPath = queueReport(QStringLiteral("velmora-crash.dmp"), queued, "first").dumpPath;
    const QDateTime queuedTime = QFileInfo(dumpPath).lastModified();
    const QString pending = m_home->cachePath() + "pending";
    QByteArray atPath = queued; // what the path holds when the program runs
    QString other; // another file the row must leave alone
    switch (Swap(swap)) {
    case Swap::LaterCrash:
        atPath = "MDMP the next crash, which the user did not send";
        QVERIFY(writeTestFile(dumpPath, atPath));
        setModified(dumpPath, queuedTime.addSecs(60));
        break;
    case Swap::SameSizeAndTime:
        atPath = QByteArray(queued).replace("crash", "CRASH");
        QVERIFY(writeTestFile(dumpPath, atPath));
        setModified(dumpPath, queuedTime);
        break;
    case Swap::SymbolicLink:
        other = m_home->path() + "/Documents/x";
        QVERIFY(QDir().mkpath(m_home->path() + "/Documents"));
        QVERIFY(writeTestFile(other, queued));
        setModified(other, queuedTime);
        QVERIFY(QFile::remove(dumpPath));
        QVERIFY(QFile::link(other, dumpPath));
        break;
    case Swap::NeverADump: {
        QVERIFY(queue().remove(dumpPath));
        dumpPath = m_home->path() + "/.ssh/id_rsa";
        QVERIFY(QDir().mkpath(m_home->path() + "/.ssh"));
        atPath = "-----BEGIN OPENSSH PRIVATE KEY-----";
        QVERIFY(writeTestFile(dumpPath, atPath));
        QVERIFY(QFile::setPermissions(dumpPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QJsonObject entry { { "format", 1 }, { "dump", dumpPath }, { "comment", "c" },
            { "time", "2014-02-03T09:05:00+01:00" }, { "version", Version },
            { "queued", double(QDateTime::currentMSecsSinceEpoch()) } };
        QVERIFY(writeTestFile(queue().entryPath(dumpPath), QJsonDocument(entry).toJson()));
        break;
    }
    case Swap::OthersEntry:
        QVERIFY(QFile::setPermissions(dumpPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(::chown(QFile::encodeName(queue().entryPath(dumpPath)).constData(), OtherUser,
                     OtherUser),
            0);
        break;
    case Swap::OpenFolder:
        QCOMPARE(::chmod(QFile::encodeName(pending).constData(), 0777), 0);
        break;
    case Swap::OthersFolder:
        QCOMPARE(::chown(QFile::encodeName(pending).constData(), OtherUser, OtherUser), 0);
        break;
    }
    m_server->script({ ApiTestServer::loginOk() });
    m_server->setDefaultAnswer(ApiTestServer::result("1"));

    QCOMPARE(runSendPending(), programExit);
    QCOMPARE(m_server->uploads(), sent ? QList<QByteArray> { queued } : QList<QByteArray> {});
    QCOMPARE(readTestFile(dumpPath), sent ? QByteArray("<missing>") : atPath);
    if (!other.isEmpty())
        QCOMPARE(readTestFile(other), queued);
    QCOMPARE(QFile::exists(queue().entryPath(dumpPath)), entryStays);
    // The folder is the user's alone after every start, when it is the user's.
    if (Swap(swap) != Swap::OthersFolder)
        QCOMPARE(modeOf(pending), 0700);
    const QByteArray log = newLog();
    QVERIFY2(log.contains(logged), log);

    if (Swap(swap) == Swap::OthersFolder) {
        // The window still sends its own report, without the queue.
        const QString own = file(QStringLiteral("own.dmp"));
        QVERIFY(writeTestFile(own, "MDMP own"));
        m_server->clear();
        m_server->setDefaultAnswer(acceptEverything());
        BoxCloser boxes;
        {
            WindowSession session(own, Version);
            session.type("lineEditLogin", QStringLiteral("someone"));
            session.type("lineEditPassword", QStringLiteral("secret"));
            QCOMPARE(session.pressSend(boxes), 0);
        }
        QCOMPARE(m_server->uploads(), QList<QByteArray> { "MDMP own" });
        QVERIFY(!QFile::exists(own));
        QVERIFY(!QFile::exists(queue().entryPath(own)));
        QCOMPARE(::chown(QFile::encodeName(pending).constData(), ::geteuid(), ::getegid()), 0);
    }
}

void TestQueue::limitsLoseNothingLive_data()
{
    QTest::addColumn<int>("dead"); // entries whose dumps have gone, queued after the live ones
    QTest::addColumn<QList<int>>("ages"); // the live entries' ages in days, oldest first
    QTest::addColumn<bool>("newReport"); // a window queues one more; else the program sends
    QTest::addColumn<QStringList>("kept"); // the comments of the entries left, oldest first
    QTest::addColumn<QStringList>("sent"); // the comments of the reports the program sent
    QTest::addColumn<QString>("warned"); // a WARN line, with %1 for the first live entry's dump
    QTest::addColumn<int>("warnings"); // how many such lines

    QList<int> twenty;
    QStringList nineteen;
    for (int i = 0; i < KReportQueue::MaxEntries; ++i) {
        twenty << 0;
        if (i > 0)
            nineteen << QStringLiteral("live %1").arg(i);
    }
    const QString tooMany
        = QStringLiteral("Too many unsent reports: the oldest, of %1, is dropped.");
    QTest::newRow("one live and 19 dead, then a new report")
        << KReportQueue::MaxEntries - 1 << QList<int> { 0 } << true
        << QStringList { "live 0", "new" } << QStringList() << tooMany << 0;
    QTest::newRow("20 live, then a new report")
        << 0 << twenty << true << (nineteen << "new") << QStringList() << tooMany << 1;
    QTest::newRow("31 and 29 days old")
        << 0 << QList<int> { 31, 29 } << false << QStringList() << QStringList { "live 1" }
        << QStringLiteral("An unsent report older than 30 days is dropped; its dump stays: %1")
        << 1;
}

void TestQueue::limitsLoseNothingLive()
{
    QFETCH(int, dead);
    QFETCH(QList<int>, ages);
    QFETCH(bool, newReport);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, sent);
    QFETCH(QString, warned);
    QFETCH(int, warnings);

    QStringList live;
    for (qsizetype i = 0; i < ages.size(); ++i) {
        const QString comment = QStringLiteral("live %1").arg(i);
        live << queueReport(comment + ".dmp", comment.toUtf8(), comment).dumpPath;
    }
    for (qsizetype i = 0; i < ages.size(); ++i) {
        const qint64 queued = QDateTime::currentMSecsSinceEpoch() - qint64(ages.at(i)) * 86400000;
        if (ages.at(i) > 0)
            QVERIFY(changeEntry(live.at(i), { { "queued", double(queued) } }));
    }
    for (int i = 0; i < dead; ++i)
        QVERIFY(QFile::remove(
            queueReport(QStringLiteral("dead%1.dmp").arg(i), "MDMP", QString()).dumpPath));
    newLog();

    if (newReport) {
        const QString own = file(QStringLiteral("new.dmp"));
        QVERIFY(writeTestFile(own, "new"));
        m_server->script({ ApiTestServer::loginRefused() });
        BoxCloser boxes;
        WindowSession session(own, Version);
        session.type("lineEditLogin", QStringLiteral("someone"));
        session.type("lineEditPassword", QStringLiteral("wrong"));
        session.typeComment(QStringLiteral("new"));
        QCOMPARE(session.pressSend(boxes), FlowEnded);
        QTest::mouseClick(session.child<QPushButton>("buttonExit"), Qt::LeftButton);
    } else {
        m_server->script({ ApiTestServer::loginOk() });
        m_server->setDefaultAnswer(ApiTestServer::result("1"));
        QCOMPARE(runSendPending(), 0);
    }

    QStringList left;
    for (const KPendingReport &entry : queue().entries())
        left << entry.comment;
    QCOMPARE(left, kept);
    QList<QByteArray> sentDumps;
    for (const QString &comment : sent)
        sentDumps << comment.toUtf8();
    QCOMPARE(m_server->uploads(), sentDumps);
    // Whatever was dropped, its dump stays.
    for (qsizetype i = 0; i < live.size(); ++i) {
        const QString comment = QStringLiteral("live %1").arg(i);
        QCOMPARE(readTestFile(live.at(i)),
            sent.contains(comment) ? QByteArray("<missing>") : comment.toUtf8());
    }
    const QStringList lines = m_log->newLines();
    QCOMPARE(TestLogFile::matching(lines, warned.arg(live.first()), VM::LogLevel::Warn).size(),
        warnings);
}

void TestQueue::refusalAndAttempts_data()
{
    QTest::addColumn<bool>("window"); // the first attempt is the window's own
    QTest::addColumn<bool>("offline"); // the service cannot be reached at all
    QTest::addColumn<ApiTestServer::Answer>("upload"); // the service's answer to each upload
    QTest::addColumn<QList<int>>("exitCodes"); // of each run of the program
    QTest::addColumn<QList<int>>("attempts"); // counted after each run; -1: the entry has gone
    QTest::addColumn<int>("uploads"); // by the program, in all its runs
    QTest::addColumn<QByteArray>("logged");

    const QList<int> fiveAnswered { 1, 1, 1, 1, 0, 0 };
    const QList<int> countedToFive { 1, 2, 3, 4, -1, -1 };
    const QByteArray refused(
        "WARN  qx.velmora  - \t[KPendingSender::sendReport]: \tThe service did "
        "not accept the unsent report; it is dropped and its dump kept: ");
    const QByteArray exhausted("WARN  qx.velmora  - \t[KPendingSender::sendReport]: \tAn unsent "
                               "report was not accepted in 5 attempts; it is dropped and its dump "
                               "kept: ");
    QTest::newRow("refused by the service")
        << false << false << ApiTestServer::result("-1") << QList<int> { 0, 0 }
        << QList<int> { -1, -1 } << 1 << refused;
    QTest::newRow("refused in the window")
        << true << false << ApiTestServer::result("-1") << QList<int> { 0 } << QList<int> { -1 }
        << 0
        << QByteArray("The service did not accept the report; it is not kept and its dump stays: ");
    QTest::newRow("status 500") << false << false << ApiTestServer::status(500) << fiveAnswered
                                << countedToFive << 5 << exhausted;
    QTest::newRow("result 0") << false << false << ApiTestServer::result("0") << fiveAnswered
                              << countedToFive << 5 << exhausted;
    // A week offline: the sign-in finds no service, and nothing is counted.
    QTest::newRow("offline") << false << true << ApiTestServer::result("1")
                             << QList<int> { 1, 1, 1, 1, 1, 1 } << QList<int> { 0, 0, 0, 0, 0, 0 }
                             << 0
                             << QByteArray("Sign-in of someone failed with the following code: 4");
}

void TestQueue::refusalAndAttempts()
{
    QFETCH(bool, window);
    QFETCH(bool, offline);
    QFETCH(ApiTestServer::Answer, upload);
    QFETCH(QList<int>, exitCodes);
    QFETCH(QList<int>, attempts);
    QFETCH(int, uploads);
    QFETCH(QByteArray, logged);
    const QByteArray bytes = "MDMP refused or failing";
    const QString dumpPath = file(QStringLiteral("crash.dmp"));
    QVERIFY(writeTestFile(dumpPath, bytes));

    if (window) {
        m_server->script({ ApiTestServer::loginOk(), upload });
        BoxCloser boxes;
        {
            WindowSession session(dumpPath, Version);
            session.type("lineEditLogin", QStringLiteral("someone"));
            session.type("lineEditPassword", QStringLiteral("secret"));
            QCOMPARE(session.pressSend(boxes), FlowEnded);
            QTest::mouseClick(session.child<QPushButton>("buttonExit"), Qt::LeftButton);
        }
        // The box says so as it always did.
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().text,
            QStringLiteral(
                "Report sending failed. The Velmora service did not accept the report."));
        QCOMPARE(attemptsOf(dumpPath), attempts.first());
    } else {
        queueReport(QStringLiteral("crash.dmp"), bytes, QStringLiteral("failing"));
    }

    const QString unreachable = QStringLiteral("127.0.0.1:%1").arg(unusedLoopbackPort());
    int uploaded = 0;
    for (qsizetype run = 0; run < exitCodes.size(); ++run) {
        m_server->clear();
        m_server->script({ ApiTestServer::loginOk(), upload });
        QCOMPARE(runSendPending(true, offline ? unreachable : QString()), exitCodes.at(run));
        if (!window)
            QCOMPARE(attemptsOf(dumpPath), attempts.at(run));
        uploaded += int(m_server->uploads().size());
        // Nothing is lost: the dump stays whatever the service says.
        QCOMPARE(readTestFile(dumpPath), bytes);
    }
    // What has gone is not sent again.
    QCOMPARE(uploaded, uploads);
    const QByteArray log = newLog();
    QVERIFY2(log.contains(logged), log);
}

void TestQueue::commandLineAndExitCode_data()
{
    QTest::addColumn<QStringList>("arguments"); // %DUMP% stands for the queued dump's path
    QTest::addColumn<bool>("display");
    QTest::addColumn<QJsonObject>("otherEntry"); // fields changed in a second entry; none: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // the start of standard error
    QTest::addColumn<int>("uploads");
    QTest::addColumn<bool>("otherEntryStays");
    QTest::addColumn<QByteArray>("logged");

    const QStringList rest { "-v", "66051", "-c", "co", "-s", "so" };
    const QByteArray notTogether("--dump does not go with +send-pending: +send-pending sends only "
                                 "the queued reports.\n");
    const QByteArray noDisplay("No display is available");
    const QByteArray damaged("Damaged unsent report dropped: ");
    QTest::newRow("--dump with +send-pending")
        << (QStringList { "+send-pending", "--dump=%DUMP%" } + rest) << true << QJsonObject() << 255
        << notTogether << 0 << false << QByteArray();
    QTest::newRow("-d with +send-pending")
        << (rest + QStringList { "-d", "%DUMP%", "+send-pending" }) << true << QJsonObject() << 255
        << notTogether << 0 << false << QByteArray();
    QTest::newRow("-d +send-pending names a dump")
        << (QStringList { "-d", "+send-pending" } + rest) << false << QJsonObject() << 1
        << noDisplay << 0 << false << QByteArray();
    QTest::newRow("-r +send-pending names a command")
        << (QStringList { "--dump=%DUMP%", "-r", "+send-pending" } + rest) << false << QJsonObject()
        << 1 << noDisplay << 0 << false << QByteArray();
    QTest::newRow("an entry of a later format stays")
        << QStringList() << true << QJsonObject { { "format", 99 } } << 1 << QByteArray() << 1
        << true << QByteArray("Unsent reports left in the queue: 1");
    QTest::newRow("queued 1e300") << QStringList() << true << QJsonObject { { "queued", 1e300 } }
                                  << 0 << QByteArray() << 1 << false << damaged;
    QTest::newRow("queued before 1970")
        << QStringList() << true << QJsonObject { { "queued", -5.0 } } << 0 << QByteArray() << 1
        << false << damaged;
    QTest::newRow("attempts 1e300")
        << QStringList() << true << QJsonObject { { "attempts", 1e300 } } << 0 << QByteArray() << 1
        << false << damaged;
    QTest::newRow("size 1e300") << QStringList() << true << QJsonObject { { "size", 1e300 } } << 0
                                << QByteArray() << 1 << false << damaged;
}

void TestQueue::commandLineAndExitCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(QJsonObject, otherEntry);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QFETCH(int, uploads);
    QFETCH(bool, otherEntryStays);
    QFETCH(QByteArray, logged);

    const KPendingReport report
        = queueReport(QStringLiteral("queued.dmp"), "MDMP queued", QStringLiteral("queued"));
    QString other;
    QByteArray otherBytes;
    if (!otherEntry.isEmpty()) {
        other = queueReport(QStringLiteral("other.dmp"), "MDMP other", QStringLiteral("other"))
                    .dumpPath;
        QVERIFY(changeEntry(other, otherEntry));
        otherBytes = readTestFile(queue().entryPath(other));
    }
    arguments.replaceInStrings(QStringLiteral("%DUMP%"), report.dumpPath);
    m_server->script({ ApiTestServer::loginOk() });
    m_server->setDefaultAnswer(ApiTestServer::result("1"));

    QProcess process;
    startProgram(process, display, arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.startsWith(error), errors);
    if (exitCode == 255)
        QVERIFY2(errors.contains("\ndumpreporter <options>\nValid options:\n"), errors);
    QCOMPARE(m_server->uploads().size(), uploads);
    QCOMPARE(QFile::exists(report.dumpPath), uploads == 0);
    if (!other.isEmpty()) {
        // Not sent, whatever became of its entry: its dump stays.
        QCOMPARE(readTestFile(other), QByteArray("MDMP other"));
        QCOMPARE(QFile::exists(queue().entryPath(other)), otherEntryStays);
        if (otherEntryStays)
            QCOMPARE(readTestFile(queue().entryPath(other)), otherBytes);
    }
    const QByteArray log = newLog();
    QVERIFY2(log.contains(logged), log);
}

#include "tst_queue.moc"
