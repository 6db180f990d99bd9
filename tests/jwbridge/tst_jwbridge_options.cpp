#include <fleet/topics.h>
#include <jwbridge/options.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace JwBridge;

namespace {

QStringList withNeeded(const QStringList &arguments)
{
    return QStringList{QStringLiteral("jwbridge"), QStringLiteral("--broker"), QStringLiteral("mqtt://localhost"),
                       QStringLiteral("--spool"), QStringLiteral("/tmp")}
    + arguments;
}

} // namespace

/// Tests the options of jwbridge, its configuration file, and the names of topics.
class TestJwbridgeOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAreThoseOfTheHelp();
    void everyOptionCanStandInTheFile();
    void commandLineWins();
    void wrongUseSaysWhatIsAllowed_data();
    void wrongUseSaysWhatIsAllowed();
    void secretMustNotBeReadableByOthers_data();
    void secretMustNotBeReadableByOthers();
    void idIsOneLevelOfATopic_data();
    void idIsOneLevelOfATopic();

private:
    QString write(const char *name, const QByteArray &text, QFile::Permissions permissions = QFile::ReadOwner);
    QTemporaryDir m_folder;
};

QString TestJwbridgeOptions::write(const char *name, const QByteArray &text, QFile::Permissions permissions)
{
    QFile file(m_folder.filePath(QLatin1String(name)));
    file.remove();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.setPermissions(permissions))
        qWarning("can't write the test's file");
    return file.fileName();
}

void TestJwbridgeOptions::defaultsAreThoseOfTheHelp()
{
    QString error;
    const std::optional<Options> options = parseOptions(withNeeded({}), &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->broker.address.host, QStringLiteral("localhost"));
    QCOMPARE(options->broker.address.port, quint16(1883));
    QVERIFY(!options->broker.address.isTls);
    QCOMPARE(options->broker.keepAlive, 30);
    QCOMPARE(options->prefix, QStringLiteral("jw"));
    QCOMPARE(options->host, QSysInfo::machineHostName());
    QCOMPARE(options->spoolLimits.bytes, 256LL * 1024 * 1024);
    QCOMPARE(options->spoolLimits.age, 7LL * 86400);
    QCOMPARE(options->forgetAfter, 30LL * 86400);
    QCOMPARE(options->txRate, 10);
    QVERIFY(!options->readOnly);
}

void TestJwbridgeOptions::everyOptionCanStandInTheFile()
{
    const QString login = write("login", "anna\nsecret word\n");
    const QString key = write("key", "");
    const QString file = write("config",
                               "# a comment\n\n broker = mqtts://[::1]:9999 \nhost=lab7\nspool = /var/tmp\n"
                               "prefix = plant/jw\nkeep-alive = 7\nspool-size = 2G\nspool-age = 90m\n"
                               "forget-after = 2d\nread-only = true\ntx-rate = 3\ntype = BoardA\nport = ttyACM0\n"
                               "port = ttyACM1\ndelay = 5\nretries = 6\nca = /ca\ncertificate = /certificate\nkey = "
                                   + key.toUtf8() + "\nlogin = " + login.toUtf8() + '\n');
    QString error;
    const std::optional<Options> options =
        parseOptions({QStringLiteral("jwbridge"), QStringLiteral("--config"), file}, &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->broker.address.text(), QStringLiteral("mqtts://[::1]:9999"));
    QCOMPARE(options->broker.keepAlive, 7);
    QCOMPARE(options->broker.user, QByteArray("anna"));
    QCOMPARE(options->broker.password, QByteArray("secret word"));
    QCOMPARE(options->broker.caFile, QStringLiteral("/ca"));
    QCOMPARE(options->broker.certificateFile, QStringLiteral("/certificate"));
    QCOMPARE(options->broker.keyFile, key);
    QCOMPARE(options->host, QStringLiteral("lab7"));
    QCOMPARE(options->prefix, QStringLiteral("plant/jw"));
    QCOMPARE(options->spoolFolder, QStringLiteral("/var/tmp"));
    QCOMPARE(options->spoolLimits.bytes, 2LL * 1024 * 1024 * 1024);
    QCOMPARE(options->spoolLimits.age, 90LL * 60);
    QCOMPARE(options->forgetAfter, 2LL * 86400);
    QVERIFY(options->readOnly);
    QCOMPARE(options->txRate, 3);
    QCOMPARE(options->search.types, QList<JwDevice::Type>{JwDevice::BoardA});
    QCOMPARE(options->search.ports, (QStringList{QStringLiteral("ttyACM0"), QStringLiteral("ttyACM1")}));
    QCOMPARE(options->search.delay, 5);
    QCOMPARE(options->search.retries, 6);
}

void TestJwbridgeOptions::commandLineWins()
{
    const QString file = write("config", "host = file\ntx-rate = 3\n");
    QString error;
    const std::optional<Options> options = parseOptions(
        withNeeded({QStringLiteral("--host"), QStringLiteral("line"), QStringLiteral("--config"), file}), &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->host, QStringLiteral("line"));
    QCOMPARE(options->txRate, 3);
}

void TestJwbridgeOptions::wrongUseSaysWhatIsAllowed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *name, const char *option, const char *value, const char *text) {
        QTest::newRow(name) << QStringList{QLatin1String(option), QLatin1String(value)} << QString::fromLatin1(text);
    };
    row("broker without a scheme", "--broker", "localhost", "give mqtt://HOST:PORT");
    row("broker of another scheme", "--broker", "http://localhost", "give mqtt://HOST:PORT");
    row("broker with a password", "--broker", "mqtt://anna:secret@localhost", "see --login");
    row("broker with a path", "--broker", "mqtt://localhost/x", "give mqtt://HOST:PORT");
    row("host with a wildcard", "--host", "lab+", "--host \"lab+\" is not allowed");
    row("host with all levels", "--host", "#", "--host \"#\" is not allowed");
    row("host with two levels", "--host", "a/b", "--host \"a/b\" is not allowed");
    row("empty host", "--host", "", "--host \"\" is not allowed");
    row("prefix with a wildcard", "--prefix", "jw/+", "--prefix \"jw/+\" is not allowed");
    row("prefix of the broker", "--prefix", "$SYS", "--prefix \"$SYS\" is not allowed");
    row("prefix with an empty level", "--prefix", "jw/", "--prefix \"jw/\" is not allowed");
    row("empty spool", "--spool", "", "--spool is missing");
    row("small spool", "--spool-size", "100K", "give a size from 1M");
    row("size without a unit", "--spool-size", "1000000", "give a size from 1M");
    row("age without a unit", "--spool-age", "7", "give a time from 1s");
    row("no age", "--spool-age", "0s", "give a time from 1s");
    row("short keep-alive", "--keep-alive", "4", "give a whole number from 5 to 3600");
    row("no rate", "--tx-rate", "0", "give a whole number from 1 to 1000");
    row("CA without TLS", "--ca", "/x", "give mqtts://");
    row("absent login", "--login", "/nowhere/login", "can't read /nowhere/login");
    row("absent file", "--config", "/nowhere/config", "can't read /nowhere/config");
    const auto file = [this](const char *name, const QByteArray &content, const char *text) {
        QTest::newRow(name) << QStringList{QStringLiteral("--config"), write(name, content)}
                            << QString::fromLatin1(text);
    };
    file("line without a value", "host\n", "line 1: \"host\" is not allowed: write NAME = VALUE");
    file("unknown option", "hosts = x\n", "Unknown option 'hosts'");
    file("file in the file", "config = x\n", "remove it");
    QTest::newRow("certificate without a key")
        << QStringList{QStringLiteral("--broker"), QStringLiteral("mqtts://localhost"), QStringLiteral("--certificate"),
                       QStringLiteral("/x")}
        << QStringLiteral("belong together");
}

void TestJwbridgeOptions::wrongUseSaysWhatIsAllowed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, text);
    QString error;
    QVERIFY(!parseOptions(withNeeded(arguments), &error));
    QVERIFY2(error.contains(text), qPrintable(error));
    QVERIFY(!error.contains(QLatin1Char('\n')));
}

void TestJwbridgeOptions::secretMustNotBeReadableByOthers_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("isAllowed");
    QTest::newRow("owner") << int(QFile::ReadOwner) << true;
    QTest::newRow("group") << int(QFile::ReadOwner | QFile::ReadGroup) << true;
    QTest::newRow("others may read") << int(QFile::ReadOwner | QFile::ReadOther) << false;
    QTest::newRow("others may write") << int(QFile::ReadOwner | QFile::WriteOther) << false;
}

void TestJwbridgeOptions::secretMustNotBeReadableByOthers()
{
    QFETCH(int, permissions);
    QFETCH(bool, isAllowed);
    const QString file = write("login", "anna\nsecret\n", QFile::Permissions(permissions));
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("--login"), file},
          QStringList{QStringLiteral("--broker"), QStringLiteral("mqtts://localhost"), QStringLiteral("--certificate"),
                      QStringLiteral("/x"), QStringLiteral("--key"), file}}) {
        QString error;
        QCOMPARE(parseOptions(withNeeded(arguments), &error).has_value(), isAllowed);
        QCOMPARE(error.contains(QLatin1String("chmod o-rwx ") + file), !isAllowed);
    }
}

void TestJwbridgeOptions::idIsOneLevelOfATopic_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("part");
    QTest::newRow("usual") << QStringLiteral("SIM7:1.0") << QByteArray("SIM7:1.0");
    QTest::newRow("place") << QStringLiteral("1-4.2:1.0") << QByteArray("1-4.2:1.0");
    QTest::newRow("wildcards") << QStringLiteral("a/+#b") << QByteArray("a%2F%2B%23b");
    QTest::newRow("escape itself") << QStringLiteral("%41 ") << QByteArray("%2541%20");
    QTest::newRow("NUL") << QStringLiteral("a%1").arg(QChar(0)) << QByteArray("a%00");
    QTest::newRow("beyond ASCII") << QString::fromUtf8("\xc3\xa4") << QByteArray("%C3%A4");
}

void TestJwbridgeOptions::idIsOneLevelOfATopic()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, part);
    QCOMPARE(JwFleet::Topics::escaped(id), part);
    QCOMPARE(JwFleet::Topics::unescaped(part), id);
    const JwFleet::Topics topics(QStringLiteral("jw"), QStringLiteral("here"));
    QCOMPARE(topics.partOfTx(topics.tx(part)), part);
    QCOMPARE(topics.partOfState(topics.state(part)), part);
    QCOMPARE(topics.partOfTx(topics.txResult(part)), QByteArray());
}

QTEST_GUILESS_MAIN(TestJwbridgeOptions)
#include "tst_jwbridge_options.moc"
