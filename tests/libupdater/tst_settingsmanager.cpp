// The settings stack: the manager over real providers, the memory layer's dotted paths, the INI
// key forms and the check of trusted addresses.
#include <libupdater/CommandlineSettingsProvider.h>
#include <libupdater/IniSettingsProvider.h>
#include <libupdater/MemorySettingsProvider.h>
#include <libupdater/Updater.h>
#include <libupdater/UpdaterSettingsManager.h>

#include <basix/SimpleCommandLineParser.h>

#include <LogCapture.h>
#include <TestSupport.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cstdio>

#include <unistd.h>

using namespace tvl::updater;

using Writes = QList<std::pair<QString, QVariant>>;
using Reports = QList<QVariantList>;
using Providers = std::initializer_list<ISettingsProvider*>;

namespace {
const char* const source = "libupdater/UpdaterSettingsManager";

// Preferences written where they cannot be saved. The child drops root's rights, which would
// write anyway, and prints what the INI provider logged.
int iniScenario(const QByteArray& scenario, int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 77;
    const QString dir = application.arguments().value(1);
    const QString file = dir + "/prefs/updater.ini";
    const auto chmod = [&](const QString& path, QFile::Permissions permissions) { QFile::setPermissions(path, permissions); };
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner, all = readOnly | QFile::WriteOwner;
    QDir().mkpath(dir + "/prefs");
    if (scenario == "unreadable file")
        chmod(testsupport::writeFile(file, "[a]\nb=1\n"), QFile::WriteOwner);
    else if (scenario == "directory in its place")
        QDir().mkpath(file);
    else if (scenario != "writable")
        chmod(dir + "/prefs", readOnly);
    LogCapture log;
    {
        IniSettingsProvider provider(file, ISettingsProvider::PersistentProvider);
        provider.setSetting("k", 1);
        provider.setSetting("k", 2); // the same cause again
        if (scenario == "read-only directory, then writable, then read-only") {
            chmod(dir + "/prefs", all);
            provider.setSetting("k", 3);
            chmod(dir + "/prefs", readOnly);
            provider.setSetting("k", 4);
        }
        provider.clear();
        std::printf("%s\n", qPrintable(log.lines("libupdater/IniSettingsProvider").join('\n')));
    }
    chmod(dir + "/prefs", all);
    return 0;
}
enum Sender { FromRuntime, FromScript, FromRemovedScript /* removed before it reports */, FromReaddedScript };
const QVariantList pair{"x", "y"};
QVariantMap map(const QString& key, const QVariant& value) { return {{key, value}}; }
} // namespace

class TestSettingsManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_serial = 0;
    QString ini(const QByteArray& text)
    {
        return testsupport::writeFile(m_dir.filePath(QString::number(++m_serial)), text);
    }

private slots:
    void stack_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("iniText");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<type>:<value>", then what was logged
        QTest::addColumn<int>("attributes");

        const auto row = [](const char* name, const char* arguments, const char* ini, const char* key,
                            const char* expected, int attributes = AllScopes) {
            QTest::newRow(name) << arguments << QByteArray(ini) << key << expected << attributes;
        };
        row("runtime hides the command line", "--rt=cmd", "rt=ini", "rt", "QString:runtime");
        row("command line hides the file", "--all=cmd", "all=ini", "all", "QString:cmd");
        row("file hides the script", "", "all=ini", "all", "QString:ini");
        row("script last", "", "", "all", "QString:ici");
        row("absent everywhere", "--other=1", "all=ini", "missing", ":");
        row("null runtime string falls through", "--nulled=cmd", "", "nulled", "QString:cmd");
        row("empty runtime string hides", "--emptied=cmd", "", "emptied", "QString:");
        row("empty option value hides", "--all=", "all=ini", "all", "QString:");
        row("switch without a value is absent", "--all", "all=ini", "all", "QString:ini");
        row("INI group, a number as text", "", "[display]\nwidth=800", "display.width", "QString:800");
        row("dotted option", "--display.width=1024", "[display]\nwidth=800", "display.width", "QString:1024");
        // Runtime, command line, file, script; each key once.
        row("keys", "--rt=1 --display.width=5 --flag", "[display]\nwidth=800", "*",
            "emptied|nulled|num|rt|url|display.width|flag|display/width|all|ini");
        row("persistent scope", "--all=cmd", "all=ini", "all", "QString:ini", PersistentScope);
        row("command line scope", "--rt=cmd", "", "rt", "QString:cmd", CommandlineScope);
        row("no scope bit", "--all=cmd", "", "all", ":", TrustedUrlOnly | SystemSetting | PersistSetting);
        const int trusted = AllScopes | TrustedUrlOnly;
        row("untrusted does not fall through", "", "", "url", ":|5 Unauthorized url https://evil.org/news?a=1",
            trusted);
        row("untrusted without the flag", "", "", "url", "QString:https://evil.org/news?a=1");
        row("null value falls through to a host-less one", "", "", "nulled", "QString:ici", trusted);
        row("number is not a URL", "", "", "num", ":", trusted);
    }

    // The runtime layer holds rt = "runtime", nulled = a null string, emptied = an empty string,
    // an untrusted url and a number; the script layer holds "ici" for all, rt, nulled, emptied and
    // ini, and a local path for url.
    void stack()
    {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, iniText);
        QFETCH(QString, key);
        QFETCH(int, attributes);

        *tv_updater_args() = tvl::SimpleCommandLineParser(("program " + arguments).split(' ', Qt::SkipEmptyParts));
        MemorySettingsProvider runtime(nullptr);
        for (const auto& [name, value] : Writes{{"rt", "runtime"}, {"nulled", QString()}, {"emptied", QString("")},
                                                 {"url", "https://evil.org/news?a=1"}, {"num", 42}})
            runtime.setSetting(name, value);
        MemorySettingsProvider script(nullptr, ISettingsProvider::IciProvider);
        for (const char* name : {"all", "rt", "nulled", "emptied", "ini"})
            script.setSetting(name, "ici");
        script.setSetting("url", "/opt/game/readme.html");
        CommandlineSettingsProvider commandline(nullptr);
        commandline.setSetting(key, "written"); // read-only
        IniSettingsProvider file(ini(iniText), ISettingsProvider::PersistentProvider);
        UpdaterSettingsManager manager;
        // Added in an order unlike the order of consultation.
        for (ISettingsProvider* provider : Providers{&script, &file, &commandline, &runtime})
            manager.addProvider(provider);

        LogCapture log;
        const QVariant value = manager.getSetting(key, SettingsAttributes::fromInt(attributes));
        const QString answer = value.typeName() + (':' + value.toString());
        QTEST(((key == "*" ? manager.keys(AllScopes) : QStringList{answer}) + log.lines(source)).join('|'), "expected");
    }

    void setSetting_data()
    {
        QTest::addColumn<QVariant>("stored"); // in the persistent layer before the write
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("persist");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QVariant>("persisted"); // in the persistent layer after the write
        QTest::addColumn<QVariant>("visible");   // the stack's answer after the write

        const QVariant old("old"), fresh("new"), none;
        QTest::newRow("same value") << old << old << false << true << false << old << old;
        QTest::newRow("new value, persisted") << old << fresh << true << true << true << fresh << fresh;
        QTest::newRow("new value, silent") << old << fresh << false << false << false << old << fresh;
        QTest::newRow("invalid value uncovers") << old << none << false << true << true << old << old;
    }

    void setSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, value);
        QFETCH(bool, persist);
        QFETCH(bool, notify);
        QFETCH(bool, announced);

        MemorySettingsProvider runtime(nullptr), runtime2(nullptr);
        MemorySettingsProvider persistent(nullptr, ISettingsProvider::PersistentProvider);
        persistent.setSetting("a.b", stored);
        UpdaterSettingsManager manager;
        for (ISettingsProvider* provider : Providers{&persistent, &runtime, &runtime2})
            manager.addProvider(provider);
        QSignalSpy changes(&manager, &ISettingsManager::settingChanged);

        manager.setSetting("a.b", value, persist, notify);
        QCOMPARE(Reports(changes), (announced ? Reports{{"a.b", value}} : Reports()));
        // Only the first provider of a type is written.
        QCOMPARE(runtime.keys(), QStringList{"a.b"});
        QCOMPARE(runtime2.keys(), QStringList());
        QTEST(persistent.getSetting("a.b"), "persisted");
        QTEST(manager.getSetting("a.b", AllScopes), "visible");
    }

    void changeReports_data()
    {
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QVariant>("runtimeValue");
        QTest::addColumn<QVariant>("scriptValue");
        QTest::addColumn<QVariant>("previous");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<bool>("reported");

        const QVariant none, nullString{QString()}, one(1), two(2), five(5);
        QTest::newRow("rest gives nothing, unchanged") << FromScript << none << none << one << one << false;
        QTest::newRow("rest gives nothing, changed") << FromScript << none << none << one << two << true;
        QTest::newRow("rest gives a null string, unchanged") << FromScript << nullString << none << one << one << false;
        QTest::newRow("rest agrees") << FromScript << two << none << one << two << false;
        QTest::newRow("rest disagrees from above") << FromScript << five << none << one << two << true;
        QTest::newRow("rest disagrees, unchanged") << FromScript << five << none << two << two << true;
        QTest::newRow("sender's own value does not count") << FromRuntime << two << none << one << two << true;
        QTest::newRow("rest agrees from below") << FromRuntime << two << two << one << two << false;
        // A provider that goes on reporting after its removal is still heard.
        QTest::newRow("removed, rest disagrees") << FromRemovedScript << five << one << one << two << true;
        QTest::newRow("removed, rest agrees") << FromRemovedScript << two << one << one << two << false;
        QTest::newRow("removed and added again, reported once") << FromReaddedScript << five << one << one << two << true;
    }

    void changeReports()
    {
        QFETCH(Sender, sender);
        QFETCH(QVariant, runtimeValue);
        QFETCH(QVariant, scriptValue);
        QFETCH(QVariant, previous);
        QFETCH(QVariant, current);
        QFETCH(bool, reported);

        MemorySettingsProvider runtime(nullptr);
        MemorySettingsProvider script(nullptr, ISettingsProvider::IciProvider);
        runtime.setSetting("k", runtimeValue);
        script.setSetting("k", scriptValue);
        UpdaterSettingsManager manager;
        for (ISettingsProvider* provider : Providers{&runtime, &script, &script, nullptr})
            manager.addProvider(provider); // once each
        if (sender == FromRemovedScript || sender == FromReaddedScript)
            manager.removeProvider(&script);
        if (sender == FromReaddedScript)
            manager.addProvider(&script);
        QCOMPARE(manager.getSetting("k", IciScope), sender == FromRemovedScript ? QVariant() : scriptValue);
        QSignalSpy changes(&manager, &ISettingsManager::settingChanged);

        Q_EMIT (sender == FromRuntime ? runtime : script).settingChanged("k", previous, current);
        QCOMPARE(Reports(changes), (reported ? Reports{{"k", current}} : Reports()));
    }

    void iniKeyForms()
    {
        // A literal dotted name beside the group form of the same key.
        const QString path = ini("a.b=literal\n[display]\nwidth=800\n");
        auto file = std::make_unique<IniSettingsProvider>(path, ISettingsProvider::PersistentProvider);
        QCOMPARE(file->getSetting("display/width"), QVariant("800"));
        QCOMPARE(file->getSetting("a.b"), QVariant());
        file->setSetting("a.b", 1);
        file->setSetting("", 3); // QSettings would empty the whole file
        QCOMPARE(file->keys(), (QStringList{"a/b", "display/width"}));
        file.reset(); // its own settings object writes the file on its way out
        QCOMPARE(testsupport::readFile(path), "[a]\nb=1\n\n[display]\nwidth=800\n");
    }

    // Preferences that cannot be saved are reported once for each cause, naming file and reason.
    void iniFileThatCannotBeSaved_data()
    {
        QTest::addColumn<QStringList>("logged"); // "%1" for the file, "%2" for its directory
        const QString warning = "4 Preferences cannot be saved to %1: ";
        QTest::newRow("writable") << QStringList();
        QTest::newRow("unreadable file") << QStringList{warning + "the file cannot be read"};
        QTest::newRow("directory in its place") << QStringList{warning + "a directory is in the file's place"};
        QTest::newRow("read-only directory") << QStringList{warning + "the directory %2 cannot be written"};
        QTest::newRow("read-only directory, then writable, then read-only")
            << QStringList{warning + "the directory %2 cannot be written", warning + "the directory %2 cannot be written"};
    }

    void iniFileThatCannotBeSaved()
    {
        QFETCH(QStringList, logged);
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)); // for a child without root's rights
        const testsupport::ChildResult child = testsupport::runScenario(QTest::currentDataTag(), {dir.path()});
        QVERIFY2(child.exitedWith(0), child.err.constData());
        const QString prefs = dir.filePath("prefs");
        QCOMPARE(QString::fromUtf8(child.out).trimmed(),
                 logged.replaceInStrings("%1", prefs + "/updater.ini").replaceInStrings("%2", prefs).join('\n'));
    }

    void memoryPaths_data()
    {
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QStringList>("keys");

        const auto row = [](const char* name, const Writes& writes, const char* key, const QVariant& expected,
                            const QStringList& keys) { QTest::newRow(name) << writes << key << expected << keys; };
        row("creates the maps", {{"a.b.c", 1}}, "a.b", map("c", 1), {"a.b.c"});
        row("leaf replaced by a map", {{"a", 5}, {"a.b", 1}}, "a", map("b", 1), {"a.b"});
        row("list index", {{"list", pair}}, "list.1", "y", {"list"});
        row("index past the end, key beside", {{"list", pair}, {"2", "b"}}, "list.2", "b", {"2", "list"});
        row("index past the end", {{"list", pair}}, "list.2", {}, {"list"});
        row("below a list element", {{"list", pair}, {"z", 1}}, "list.1.z", {}, {"list", "z"});
        row("negative index", {{"list", pair}}, "list.-1", {}, {"list"});
        row("negative index, key beside", {{"list", pair}, {"-1", "b"}}, "list.-1", "b", {"-1", "list"});
        row("string list not indexed", {{"list", QStringList{"x", "y"}}}, "list.0", {}, {"list"});
        row("empty components", {{"a..b", 1}, {"", 2}}, "a.", map("b", 1), {"a..b"});
        row("invalid value keeps the key", {{"k", 1}, {"k", {}}}, "k", {}, {"k"});
        row("keys depth first, by code unit", {{"z", 1}, {"a.y", 2}, {"a.b.d", 3}, {"M", pair}, {"\u00e4", 6}}, "",
            {}, {"M", "a.b.d", "a.y", "z", "\u00e4"});
    }

    void memoryPaths()
    {
        QFETCH(Writes, writes);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);

        MemorySettingsProvider provider(nullptr);
        for (const auto& [writeKey, writeValue] : writes)
            provider.setSetting(writeKey, writeValue);
        provider.clear(); // nothing is ever removed
        // Same type and same value: QVariant's own == would take "1" for 1.
        QCOMPARE(provider.getSetting(key).metaType(), expected.metaType());
        QCOMPARE(provider.getSetting(key), expected);
        QTEST(provider.keys(), "keys");
    }

    void trustedUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QStringList>("logged");

        // "%P" stands for the public domain the library was built with, "%I" for the internal one,
        // "%X" for the public one with its dots as letters.
        const auto row = [](const char* text, bool trusted, const char* logged = nullptr) {
            const auto expand = [](const char* text) {
                return QString(text).replace("%P", UPDATER_PUBLIC_DOMAIN).replace("%I", UPDATER_INTERNAL_DOMAIN)
                    .replace("%X", QString(UPDATER_PUBLIC_DOMAIN).replace('.', 'x'));
            };
            const QString rejection = "5 Unauthorized url " + expand(logged ? logged : text);
            QTest::newRow(text) << QUrl(expand(text)) << (trusted ? QStringList() : QStringList{rejection});
        };
        row("https://a.www.%P:8080/download?x=1#y", true);
        row("http://build.%I/job", true);
        row("https://b\u00fccher.%P/", true);
        row("https://%P/", false);
        row("https://evil%P/", false);
        row("https://www.%X/", false);
        row("https://www.%P%2eevil.org/", false, "https://www.%P.evil.org/");
        row("https://x.%P./", false);
        row("https://www.%P@evil.org/", false);
        row("https://evil.org/www.%P", false);
        row("https://user:secret@192.168.0.1:8443/p?q=1&r=2#frag", false);
        // Nothing that parses as a host.
        row("/usr/share/updater/page.html", true);
        row("pages/index.html", true);
        row("file:///usr/share/updater/page.html", true);
        row("mailto:support", true);
        row("updater:install?project=demo", true);
        // A network scheme without a host: browsers and the desktop take what follows for the host.
        row("https:evil.example/x", false);
        row("https:///evil.example/x", false);
        row("HTTP:evil.example", false, "http:evil.example");
        row("ftp:/files", false);
        row("ws:socket", false);
        row("wss:///socket", false);
    }

    void trustedUrl()
    {
        QFETCH(QUrl, url);
        QFETCH(QStringList, logged);
        LogCapture log;
        QCOMPARE(check_url_is_trusted(url), logged.isEmpty());
        QCOMPARE(log.lines(source), logged);
    }
};

TEST_MAIN_WITH_SCENARIOS(TestSettingsManager, QCoreApplication, iniScenario)
#include "tst_settingsmanager.moc"
