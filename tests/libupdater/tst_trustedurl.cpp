#include <libupdater/UpdaterSettingsManager.h>

#include <basix/AbstractLoggerOutput.h>
#include <basix/Logger.h>

#include <QtTest/QtTest>

using namespace tvl::updater;

namespace {

class RecordOutput : public tvl::AbstractLoggerOutput
{
public:
    void writeLogHeader() override {}
    void write(const QString& message, const QString& file, const QString& function, const QString&,
               int, tvl::Logger::Level level, const QDateTime&, int) override
    {
        if (file == QLatin1String("libupdater/UpdaterSettingsManager"))
            records << QStringLiteral("%1 %2: %3").arg(level).arg(function, message);
    }
    QStringList records; // read after Logger::flush() only
};

const QString publicDomain = QString::fromUtf8(UPDATER_PUBLIC_DOMAIN);
const QString internalDomain = QString::fromUtf8(UPDATER_INTERNAL_DOMAIN);

// "%P" stands for the public domain, "%I" for the internal one.
QString withDomains(const char* text)
{
    return QString::fromUtf8(text)
        .replace(QLatin1String("%P"), publicDomain)
        .replace(QLatin1String("%I"), internalDomain);
}

} // namespace

class TestTrustedUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void check_data();
    void check();

private:
    RecordOutput m_log;
};

void TestTrustedUrl::initTestCase()
{
    tvl::Logger::instance()->addOutput(&m_log);
}

void TestTrustedUrl::cleanupTestCase()
{
    tvl::Logger::instance()->removeOutput(&m_log);
}

void TestTrustedUrl::check_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("trusted");
    // The text logged after "Unauthorized url " on a rejection.
    QTest::addColumn<QString>("logged");

    const auto row = [](const char* name, const QString& url, bool trusted,
                        const QString& logged = QString()) {
        QTest::newRow(name) << QUrl(url) << trusted << (logged.isNull() ? url : logged);
    };

    // Sub-domains, whatever else the address holds.
    row("https sub-domain", withDomains("https://www.%P/download?x=1#y"), true);
    row("deep sub-domain with port", withDomains("http://a.b.cdn.%P:8080/"), true);
    row("ftp with userinfo", withDomains("ftp://user:secret@files.%P/pub"), true);
    row("internal sub-domain", withDomains("http://build.%I/job"), true);
    row("punycode label", withDomains("https://xn--bcher-kva.%P/"), true);
    row("unicode label", withDomains("https://b\u00fccher.%P/"), true);
    row("upper case, lowered by QUrl", withDomains("https://WWW.%P/").toUpper(), true);

    // Look-alikes.
    row("bare public domain", withDomains("https://%P/"), false);
    row("bare internal domain", withDomains("http://%I/"), false);
    row("letters glued to the domain", withDomains("https://evil%P/"), false);
    row("dots of the domain are literal",
        withDomains("https://www.")
            + QString(publicDomain).replace(QLatin1Char('.'), QLatin1Char('x')),
        false);
    row("domain followed by another", withDomains("https://%P.evil.org/"), false);
    row("encoded dot before another domain", withDomains("https://www.%P%2eevil.org/"), false,
        withDomains("https://www.%P.evil.org/"));
    row("longer top-level domain", withDomains("https://www.%Px/"), false);
    row("trailing dot", withDomains("https://x.%P./"), false);
    row("domain only in the userinfo", withDomains("https://www.%P@evil.org/"), false);
    row("domain only in the path", withDomains("https://evil.org/www.%P"), false);
    row("other IDN host", QStringLiteral("https://www.t\u00e4rvel.org/"), false);
    row("IPv4 address", QStringLiteral("http://192.168.0.1:80/"), false);
    row("logged in full", QStringLiteral("https://user:secret@evil.org:8443/p/a?q=1&r=2#frag"),
        false);

    // Nothing that parses as a host: trusted.
    row("absolute path", QStringLiteral("/usr/share/updater/page.html"), true);
    row("file URL", QStringLiteral("file:///tmp/page.html"), true);
    row("relative URL", QStringLiteral("pages/index.html"), true);
    row("garbage", QStringLiteral("::not a url::"), true);
}

void TestTrustedUrl::check()
{
    QFETCH(QUrl, url);
    QFETCH(bool, trusted);
    QFETCH(QString, logged);

    m_log.records.clear();
    QCOMPARE(check_url_is_trusted(url), trusted);
    tvl::Logger::instance()->flush();

    const QStringList expected{QStringLiteral("5 check_url_is_trusted: Unauthorized url ")
                               + logged};
    QCOMPARE(m_log.records, trusted ? QStringList() : expected);
}

QTEST_GUILESS_MAIN(TestTrustedUrl)
#include "tst_trustedurl.moc"
