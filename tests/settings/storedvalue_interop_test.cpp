// The stored password must be what a plain Blowfish-ECB + Base64 implementation makes of it,
// so files written by other tools (or older versions) keep working.
#include "settings/inifile.h"
#include "settings/settings.h"
#include "settings/ui/settingsdialog.h"
#include "testfiles.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <random>

namespace korvex {
namespace {

// Blowfish-ECB over the text padded with 1..8 bytes of the pad count, then Base64.
std::string openSslStoredForm(const std::string& plain) {
    // An empty text is "#" alone, the same as encryptStoredValue gives for it.
    if (plain.empty())
        return "#";
    BF_KEY key;
    // The whole kSettingsKey is used as the Blowfish key.
    BF_set_key(&key, static_cast<int>(kSettingsKey.size()), kSettingsKey.data());
    std::string padded = plain;
    // The pad is always 1..8 bytes. "pw" gets 6 bytes of value 6, and "12345678" gets a full block
    // of eight 8s.
    const std::size_t pad = 8 - plain.size() % 8;
    padded.append(pad, static_cast<char>(pad));
    std::string cipher(padded.size(), '\0');
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(padded.data() + i),
                       reinterpret_cast<unsigned char*>(cipher.data() + i), &key, BF_ENCRYPT);
    }
    // Each 3 bytes become 4 characters, rounded up, plus one byte for the NUL that EVP_EncodeBlock
    // writes. For 16 cipher bytes that is 18/3*4 = 24 characters, plus 1.
    std::string base64((cipher.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                  reinterpret_cast<const unsigned char*>(cipher.data()),
                                  static_cast<int>(cipher.size()));
    // n counts the characters without the NUL, so resizing to n drops it.
    base64.resize(static_cast<std::size_t>(n));
    return "#" + base64;
}

} // namespace

class StoredValueInteropTest final : public QObject {
    Q_OBJECT

private slots:
    // The lengths 2, 7 and 8 sit on either side of a block boundary. The other rows cover a blank
    // inside the text, non-ASCII bytes, and 61 bytes over several blocks.
    void foreignStoredPassword_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("short") << QByteArray("pw");
        QTest::newRow("seven") << QByteArray("1234567");
        QTest::newRow("one block") << QByteArray("12345678");
        QTest::newRow("blank inside") << QByteArray("correct horse battery");
        QTest::newRow("latin-1 bytes") << QByteArray("p\xe4ss w\xf6rd!");
        QTest::newRow("long") << QByteArray(61, 'z');
    }

    void foreignStoredPassword() {
        QFETCH(QByteArray, plain);
        const std::string plainText = plain.toStdString();
        const std::string foreign = openSslStoredForm(plainText);
        // The program's own encryption must match the OpenSSL form byte for byte.
        QCOMPARE(encryptStoredValue(plainText, kSettingsKey.data(), kSettingsKey.size()), foreign);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.path().toStdString() + "/Korvex.ini";
        // The file is written with CRLF line ends, the way a foreign tool would write it.
        testing::writeBytes(path, "[Profile]\r\nAccount.Password=" + foreign + "\r\n");

        // loadSettings takes a random generator, and a fixed seed keeps each run the same.
        std::mt19937 random(1);
        SettingsFields fields;
        loadSettings(path, fields, random);
        // Loading must decrypt the foreign value back to the plain text.
        QCOMPARE(fields.accountPassword, plainText);

        SettingsDialog form(path, kSettingsKey);
        // The dialog opened on that file shows the decrypted password in its password field.
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("PasswordMaskEdit"))->text(),
                 QString::fromLatin1(plain));
        // Clicking BitBtn1 accepts the dialog, which then writes the settings back to the file.
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // After saving, the stored text is unchanged, so a round trip through the dialog keeps the
        // foreign form.
        QCOMPARE(IniFile(path).readString("Profile", "Account.Password", ""), foreign);
    }
};

} // namespace korvex

// QTEST_MAIN runs each private slot, with its _data rows. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(korvex::StoredValueInteropTest)
#include "storedvalue_interop_test.moc"
