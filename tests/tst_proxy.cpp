// The proxy a connection takes: the application's own, the environment's variables with no_proxy,
// the system's settings; and real proxies (tinyproxy and squid) between the web client and a
// loopback HTTPS service: open, asking for Basic credentials that are stored, missing or wrong,
// and exempted by no_proxy.

#include "http/knetworkreply.h"
#include "http/kproxychoice.h"
#include "logging/logging.h"
#include "logging/loggingmanager.h"
#include "settings/ksettingsmanager.h"
#include "support/apitestserver.h"
#include "support/testenvironment.h"
#include "support/testlogcapture.h"
#include "support/testproxyserver.h"
#include "support/testsupport.h"
#include "webclient/kwebclient.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

const char *const proxyVariables[] = { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY" };

// Clears every proxy variable of the process for the lifetime of the object and puts the old
// values back afterwards.
class ProxyEnvironment
{
public:
    ProxyEnvironment()
    {
        for (const char *name : proxyVariables) {
            m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
            qunsetenv(name);
        }
    }
    ~ProxyEnvironment()
    {
        for (const Saved &saved : std::as_const(m_saved)) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

// "direct", "none" (the environment does not decide) or "TYPE host:port user:password".
QString describeChoice(const std::optional<QNetworkProxy> &proxy)
{
    if (!proxy)
        return QStringLiteral("none");
    if (proxy->type() == QNetworkProxy::NoProxy)
        return QStringLiteral("direct");
    QString text = proxy->type() == QNetworkProxy::HttpProxy ? QStringLiteral("http ")
        : proxy->type() == QNetworkProxy::Socks5Proxy        ? QStringLiteral("socks5 ")
                                                             : QStringLiteral("other ");
    text += KProxyChoice::describe(*proxy);
    if (proxy->type() == QNetworkProxy::Socks5Proxy
        && proxy->capabilities().testFlag(QNetworkProxy::HostNameLookupCapability))
        text += QStringLiteral(" remote-names");
    if (!proxy->user().isEmpty())
        text += QStringLiteral(" %1:%2").arg(proxy->user(), proxy->password());
    return text;
}

} // namespace

class TestProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void environmentChoice_data();
    void environmentChoice();
    void noProxyList_data();
    void noProxyList();
    void applicationProxyComesFirst();

    void signInAndUploadThroughProxy_data();
    void signInAndUploadThroughProxy();

private:
    std::unique_ptr<TestEnvironment> m_home;
    std::unique_ptr<ApiTestServer> m_server;
};

void TestProxy::initTestCase()
{
    m_home = std::make_unique<TestEnvironment>();
    m_home->logToFile().useSettings(
        0x010203, QStringLiteral("VelmoraTests"), QStringLiteral("Proxy"));
    m_home->trustTestCa();
    m_server = std::make_unique<ApiTestServer>();
    QVERIFY(m_server->startListening());
    m_home->useApiHost(m_server->hostAndPort());
}

void TestProxy::cleanupTestCase()
{
    m_server.reset();
    m_home.reset();
}

void TestProxy::init()
{
    m_server->clear();
    m_server->setDefaultAnswer(ApiTestServer::result("1"));
    VM::KSettingsManager::saveSetting("ProxyUser", QString());
    VM::KSettingsManager::saveSetting("ProxyPass", QString());
}

void TestProxy::environmentChoice_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("variables"); // NAME=value
    QTest::addColumn<QString>("expected");

    const QString https = QStringLiteral("https://api.example.com/v2/api/execute.php");
    const QString http = QStringLiteral("http://api.example.com/v2/api/execute.php");
    const QStringList all { "https_proxy=http://s.proxy:3128", "all_proxy=http://a.proxy:3129",
        "http_proxy=http://h.proxy:3130" };

    QTest::newRow("nothing set: the system decides") << https << QStringList() << "none";
    QTest::newRow("https: https_proxy first") << https << all << "http s.proxy:3128";
    QTest::newRow("https: HTTPS_PROXY in upper case")
        << https << QStringList { "HTTPS_PROXY=http://u.proxy:8000" } << "http u.proxy:8000";
    QTest::newRow("https: lower case over upper case")
        << https
        << QStringList { "HTTPS_PROXY=http://u.proxy:8000", "https_proxy=http://l.proxy:8001" }
        << "http l.proxy:8001";
    QTest::newRow("https: then all_proxy") << https << all.mid(1) << "http a.proxy:3129";
    QTest::newRow("https: then ALL_PROXY")
        << https << QStringList { "ALL_PROXY=http://a.proxy:3129", "http_proxy=http://h:1" }
        << "http a.proxy:3129";
    QTest::newRow("https: then http_proxy") << https << all.mid(2) << "http h.proxy:3130";
    QTest::newRow("https: HTTP_PROXY in upper case is not read")
        << https << QStringList { "HTTP_PROXY=http://h.proxy:3130" } << "none";
    QTest::newRow("http: http_proxy first, never https_proxy")
        << http << all << "http h.proxy:3130";
    QTest::newRow("http: then all_proxy")
        << http
        << QStringList { "https_proxy=http://s.proxy:3128", "all_proxy=http://a.proxy:3129" }
        << "http a.proxy:3129";
    QTest::newRow("http: https_proxy alone does not apply") << http << all.mid(0, 1) << "direct";
    QTest::newRow("no_proxy alone: direct")
        << https << QStringList { "no_proxy=intranet.example" } << "direct";
    QTest::newRow("no_proxy exempts the host")
        << https << all + QStringList { "no_proxy=example.com" } << "direct";
    QTest::newRow("NO_PROXY exempts the host")
        << https << all + QStringList { "NO_PROXY=api.example.com" } << "direct";
    QTest::newRow("no_proxy of another host")
        << https << all + QStringList { "no_proxy=example.org,localhost" } << "http s.proxy:3128";
    QTest::newRow("no scheme is http")
        << https << QStringList { "https_proxy=s.proxy:3128" } << "http s.proxy:3128";
    QTest::newRow("no port is 1080")
        << https << QStringList { "https_proxy=http://s.proxy" } << "http s.proxy:1080";
    QTest::newRow("credentials in the value")
        << https << QStringList { "https_proxy=http://ann:p%40ss@s.proxy:3128/" }
        << "http s.proxy:3128 ann:p@ss";
    QTest::newRow("socks5") << https << QStringList { "all_proxy=socks5://k.proxy:1081" }
                            << "socks5 k.proxy:1081";
    QTest::newRow("socks5h: the proxy resolves names")
        << https << QStringList { "all_proxy=socks5h://k.proxy" }
        << "socks5 k.proxy:1080 remote-names";
    QTest::newRow("a TLS proxy cannot be used: direct")
        << https << QStringList { "https_proxy=https://s.proxy:3128" } << "direct";
    QTest::newRow("a value without a host: direct")
        << https << QStringList { "https_proxy=http://:3128" } << "direct";
}

void TestProxy::environmentChoice()
{
    QFETCH(QString, url);
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);

    ProxyEnvironment clean;
    for (const QString &variable : std::as_const(variables)) {
        const qsizetype equals = variable.indexOf(QLatin1Char('='));
        qputenv(variable.left(equals).toLatin1().constData(), variable.mid(equals + 1).toUtf8());
    }
    const KProxyChoice::Environment env = KProxyChoice::processEnvironment();
    QCOMPARE(describeChoice(KProxyChoice::fromEnvironment(QUrl(url), env)), expected);
    // Where the environment decides, that is the connection's proxy.
    if (expected != QLatin1String("none")) {
        QCOMPARE(describeChoice(KProxyChoice::forUrl(QUrl(url))), expected);
    }
}

void TestProxy::noProxyList_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("noProxy");
    QTest::addColumn<bool>("exempt");

    QTest::newRow("empty list") << "api.example.com" << 443 << "" << false;
    QTest::newRow("star") << "api.example.com" << 443 << "*" << true;
    QTest::newRow("the name itself") << "api.example.com" << 443 << "api.example.com" << true;
    QTest::newRow("a domain above") << "api.example.com" << 443 << "example.com" << true;
    QTest::newRow("leading dot") << "api.example.com" << 443 << ".example.com" << true;
    QTest::newRow("leading star dot") << "api.example.com" << 443 << "*.example.com" << true;
    QTest::newRow("leading dot, the domain itself")
        << "example.com" << 443 << ".example.com" << true;
    QTest::newRow("only a suffix of the name")
        << "api.badexample.com" << 443 << "example.com" << false;
    QTest::newRow("a name below is not above")
        << "example.com" << 443 << "api.example.com" << false;
    QTest::newRow("case and trailing dot") << "API.Example.COM." << 443 << "example.com." << true;
    QTest::newRow("among others, comma and space")
        << "api.example.com" << 443 << " localhost, 10.0.0.1  example.com ,other" << true;
    QTest::newRow("with the port") << "api.example.com" << 443 << "example.com:443" << true;
    QTest::newRow("with another port") << "api.example.com" << 443 << "example.com:8443" << false;
    QTest::newRow("an address") << "10.1.2.3" << 443 << "10.1.2.3" << true;
    QTest::newRow("another address") << "10.1.2.3" << 443 << "10.1.2.4" << false;
    QTest::newRow("a subnet") << "10.1.2.3" << 443 << "10.0.0.0/8" << true;
    QTest::newRow("outside the subnet") << "11.1.2.3" << 443 << "10.0.0.0/8" << false;
    QTest::newRow("an address is no domain") << "10.1.2.3" << 443 << "2.3" << false;
    QTest::newRow("IPv6 with brackets and port") << "::1" << 8443 << "[::1]:8443" << true;
    QTest::newRow("IPv6 without brackets") << "::1" << 443 << "::1" << true;
    QTest::newRow("loopback is not exempt by itself") << "127.0.0.1" << 443 << "localhost" << false;
}

void TestProxy::noProxyList()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, noProxy);
    QFETCH(bool, exempt);
    QCOMPARE(KProxyChoice::exempt(host, port, noProxy), exempt);
}

void TestProxy::applicationProxyComesFirst()
{
    ProxyEnvironment clean;
    qputenv("https_proxy", "http://s.proxy:3128");
    const QUrl url(QStringLiteral("https://api.example.com/"));
    const auto reset = qScopeGuard(
        [] { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); });

    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("app.proxy"), 8080));
    QCOMPARE(KProxyChoice::forUrl(url).type(), QNetworkProxy::DefaultProxy);

    // An application proxy of no proxy leaves the choice to the environment.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QCOMPARE(describeChoice(KProxyChoice::forUrl(url)), QStringLiteral("http s.proxy:3128"));
}

void TestProxy::signInAndUploadThroughProxy_data()
{
    QTest::addColumn<TestProxyServer::Kind>("kind");
    QTest::addColumn<QByteArray>("proxyUser"); // empty: the proxy asks for no credentials
    QTest::addColumn<QString>("storedUser");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<bool>("exempt"); // no_proxy names the service's host
    QTest::addColumn<QString>("outcome"); // "sent", "no login", "refused"

    for (const auto kind : { TestProxyServer::Kind::Tinyproxy, TestProxyServer::Kind::Squid }) {
        const QByteArray name = TestProxyServer::name(kind).toLatin1();
        const auto row = [&name](const char *what) -> QTestData & {
            return QTest::newRow((name + ": " + what).constData());
        };
        row("asks for nothing") << kind << QByteArray() << ""
                                << "" << false << "sent";
        row("stored credentials") << kind << QByteArray("agent") << "agent"
                                  << "s3cret" << false << "sent";
        row("no credentials stored") << kind << QByteArray("agent") << ""
                                     << "" << false << "no login";
        row("a wrong stored password") << kind << QByteArray("agent") << "agent"
                                       << "wrong-pa55" << false << "refused";
        row("no_proxy exempts the service") << kind << QByteArray("agent") << ""
                                            << "" << true << "sent";
    }
}

void TestProxy::signInAndUploadThroughProxy()
{
    QFETCH(TestProxyServer::Kind, kind);
    QFETCH(QByteArray, proxyUser);
    QFETCH(QString, storedUser);
    QFETCH(QString, storedPassword);
    QFETCH(bool, exempt);
    QFETCH(QString, outcome);

    if (!TestProxyServer::installed(kind))
        QSKIP("the proxy is not installed");
    const std::unique_ptr<TestProxyServer> proxy
        = TestProxyServer::make(kind, proxyUser, "s3cret", m_server->port());
    QVERIFY2(proxy->start(), qPrintable(proxy->errorText()));

    ProxyEnvironment clean;
    qputenv("https_proxy", proxy->url());
    if (exempt)
        qputenv("no_proxy", "localhost,127.0.0.1");
    VM::KSettingsManager::saveSetting("ProxyUser", storedUser);
    VM::KSettingsManager::saveSetting("ProxyPass", storedPassword);
    m_server->script({ ApiTestServer::loginOk(), ApiTestServer::result("1") });

    TestLogCapture log;
    KWebClient client(QStringLiteral("1.2.3"));
    QString company;
    bool newUser = false;
    const int signIn = client.login(QStringLiteral("ann"), QStringLiteral("pw"), company, newUser);
    const KTransportFailure signInFailure = client.lastFailure();
    const QString lines = log.lines().join(QLatin1Char('\n'));
    const QString failureText = KTransportFailure::kindName(signInFailure.kind)
        + QStringLiteral(": ") + signInFailure.detail + QLatin1Char('\n') + lines
        + QLatin1Char('\n') + proxy->log();
    // Whatever happens, the log never holds a password.
    QVERIFY2(!lines.contains(QStringLiteral("s3cret")) && !lines.contains(QStringLiteral("pa55")),
        qPrintable(lines));

    const QString proxyLine = QStringLiteral("Connecting to 127.0.0.1:%1 through the proxy %2")
                                  .arg(m_server->port())
                                  .arg(QStringLiteral("127.0.0.1:%1").arg(proxy->port()));
    if (outcome != QLatin1String("sent")) {
        QCOMPARE(signIn, int(KWebClient::LoginNoAnswer));
        QCOMPARE(log.matching(proxyLine, int(VM::LogLevel::Info)).size(), 1);
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(proxy->tunnels(), 0);
        if (outcome == QLatin1String("no login")) {
            QVERIFY2(signInFailure.kind == KTransportFailure::ProxyAuthentication,
                qPrintable(failureText));
            QVERIFY(!signInFailure.proxyLoginRefused);
            QCOMPARE(log.matching(QStringLiteral("]: \tKNetworkReply: proxy authentication "
                                                 "required\t"),
                            int(VM::LogLevel::Error))
                         .size(),
                1);
            QTRY_COMPARE(proxy->tunnelRequests(), 1);
            return;
        }
        // The stored login was offered once, and the proxy refused it: the request ends at once,
        // after the CONNECT without credentials and the one with them, never asking again.
        QTRY_COMPARE(proxy->tunnelRequests(), 2);
        QTest::qWait(200);
        QCOMPARE(proxy->tunnelRequests(), 2);
        if (kind == TestProxyServer::Kind::Squid) {
            QVERIFY2(signInFailure.kind == KTransportFailure::ProxyAuthentication
                    && signInFailure.proxyLoginRefused,
                qPrintable(failureText));
            QCOMPARE(log.matching(QStringLiteral("]: \tKNetworkReply: the proxy 127.0.0.1:%1 "
                                                 "refused the stored proxy login\t")
                                      .arg(proxy->port()),
                            int(VM::LogLevel::Error))
                         .size(),
                1);
        } else {
            // tinyproxy answers the CONNECT with the wrong login by 401 where 407 is meant,
            // which Qt's proxy support reports as a proxy that would not connect.
            QVERIFY2(signInFailure.kind == KTransportFailure::ProxyFailed, qPrintable(failureText));
        }
        return;
    }

    QVERIFY2(signIn == KWebClient::LoginOk, qPrintable(failureText));
    const int upload = client.uploadFeedback(
        QStringLiteral("It crashed."), QByteArray(), QByteArray(), QByteArray(3000, 'd'), true);
    QVERIFY2(upload == KWebClient::CallOk,
        qPrintable(KTransportFailure::kindName(client.lastFailure().kind) + QStringLiteral(": ")
            + client.lastFailure().detail + QLatin1Char('\n') + proxy->log()));
    QCOMPARE(m_server->methods(), QStringList({ "login", "upload_feedback2" }));
    QCOMPARE(m_server->requests().at(1).parameters.value(QStringLiteral("memorydump")),
        QByteArray(3000, 'd').toBase64());
    QVERIFY(log.matching(QStringLiteral("proxy authentication required")).isEmpty());
    QVERIFY(log.matching(QStringLiteral("refused the stored proxy login")).isEmpty());
    if (exempt) {
        // Not a single connection reached the proxy.
        QCOMPARE(proxy->connections(), 0);
        QVERIFY2(log.matching(QStringLiteral("through the proxy")).isEmpty(), qPrintable(lines));
    } else {
        // Each request took a tunnel of its own, answered with the stored credentials when the
        // proxy wanted them; the log names the proxy and never the credentials.
        QTRY_COMPARE(proxy->tunnels(), 2);
        QCOMPARE(log.matching(proxyLine, int(VM::LogLevel::Info)).size(), 2);
    }
}

QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
