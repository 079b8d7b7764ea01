// The message setup, identification, spelling and double-byte
// windows, offscreen: opening, OK, Cancel and each refusal.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/ui/Desktop.h"
#include "settings/AppSettings.h"
#include "settings/ui/SettingsDialogs.h"
#include "testkit/GuiTest.h"

using settings::AppSettings;
using testkit::GuiTest;
using testkit::WriteFile;
using namespace settings::ui;
using namespace core::ui;

namespace {

using SettingsDialogsTest = GuiTest;

TEST_F(SettingsDialogsTest, MessageSetupCharacterSetsAndEncodings) {
    struct Case {
        QString charset, text, html;
        QString shownCharset, shownText, shownHtml;
        QString storedCharset, storedText, storedHtml;
    };
    const Case cases[] = {
        {"iso-8859-6", "print", "none", "Arabic (Windows)", "Printed Quotable", "None",
         "windows-1256", "print", "none"},
        {"no-such-set", "printed", "base64", "Western European / Americas (Windows)", "None",
         "Base 64", "windows-1252", "none", "base64"},
        {"utf-8", "base64", "", "Unicode (UTF-8)", "Base 64", "Base 64", "utf-8", "base64",
         "base64"},
        {"KOI8-r", "none", "none", "Cyrillic (KOI8-R)", "None", "None", "KOI8-r", "none", "none"},
        {"gb2312", "", "x", "Simplified Chinese (GB)", "None", "Base 64", "gb2312", "none",
         "base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset.toStdString());
        AppSettings s;
        s.CharacterSet = c.charset;
        s.TextEncoding = c.text;
        s.HtmlEncoding = c.html;
        s.WrapWidth = 76;
        MessageSetupDialog d(s);
        EXPECT_EQ(d.cmbCharacterSet->count(), 24);
        EXPECT_EQ(d.cmbCharacterSet->currentText(), c.shownCharset);
        EXPECT_EQ(d.cmbTextEncoding->currentText(), c.shownText);
        EXPECT_EQ(d.cmbHtmlEncoding->currentText(), c.shownHtml);
        d.cmdOK->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(s.CharacterSet, c.storedCharset);
        EXPECT_EQ(s.TextEncoding, c.storedText);
        EXPECT_EQ(s.HtmlEncoding, c.storedHtml);
    }
}

TEST_F(SettingsDialogsTest, MessageSetupWrapWidth) {
    AppSettings s;
    s.Wrapping = false;
    s.WrapWidth = 1;
    MessageSetupDialog d(s);
    EXPECT_FALSE(d.txtWrapWidth->isEnabled());
    EXPECT_FALSE(d.cmdWider->isEnabled());
    EXPECT_FALSE(d.lblWide->isEnabled());
    d.chkWrap->setChecked(true);
    EXPECT_TRUE(d.txtWrapWidth->isEnabled());
    EXPECT_TRUE(d.cmdNarrower->isEnabled());
    d.cmdNarrower->click();
    EXPECT_EQ(d.txtWrapWidth->text(), "0");
    d.cmdNarrower->click();
    EXPECT_EQ(d.txtWrapWidth->text(), "-1");
    d.txtWrapWidth->setText("abc");
    d.cmdWider->click();
    EXPECT_EQ(d.txtWrapWidth->text(), "1");

    // Widths the record cannot hold are refused; nothing is stored.
    for (const QString bad : {"", "7x", "32768", "-32769", "1.5"}) {
        SCOPED_TRACE(bad.toStdString());
        prompts.shown.clear();
        d.txtWrapWidth->setText(bad);
        d.cmdOK->click();
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text,
                  "Please enter the width as a whole number from -32768 to 32767.");
        EXPECT_EQ(s.WrapWidth, 1);
        EXPECT_FALSE(s.Wrapping);
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    d.txtWrapWidth->setText("-32768");
    d.cmdOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(s.WrapWidth, -32768);
    EXPECT_TRUE(s.Wrapping);

    AppSettings kept;
    kept.CharacterSet = "big5";
    MessageSetupDialog cancelled(kept);
    cancelled.cmbCharacterSet->setCurrentIndex(0);
    cancelled.chkWrap->setChecked(true);
    cancelled.cmdCancel->click();
    EXPECT_EQ(kept.CharacterSet, "big5");
    EXPECT_FALSE(kept.Wrapping);
}

TEST_F(SettingsDialogsTest, IdentificationStoresTheBoxesAsTyped) {
    AppSettings s;
    s.RealName = "Ann";
    s.Signature = "Ann\r\nShop";
    IdentificationDialog d(s);
    EXPECT_EQ(d.txtRealName->text(), "Ann");
    EXPECT_EQ(d.txtSignature->toPlainText(), "Ann\nShop");
    d.show();
    d.txtSignature->setFocus();
    QApplication::processEvents();
    if (d.txtSignature->hasFocus()) {
        EXPECT_FALSE(d.cmdOK->isDefault());
        d.txtRealName->setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(d.cmdOK->isDefault());
    }
    d.txtEmailAddress->setText("no-at-sign");
    d.txtReplyTo->setText("  spaced  ");
    d.txtOrganization->setText("Corvane");
    d.txtSignature->setPlainText("Line 1\nLine 2\n");
    d.cmdOK->click();
    EXPECT_EQ(s.EmailAddress, "no-at-sign");
    EXPECT_EQ(s.ReplyToAddress, "  spaced  ");
    EXPECT_EQ(s.Organisation, "Corvane");
    EXPECT_EQ(s.Signature, "Line 1\r\nLine 2\r\n");
    EXPECT_TRUE(prompts.shown.empty());

    IdentificationDialog again(s);
    again.txtRealName->setText("Changed");
    again.cmdCancel->click();
    EXPECT_EQ(s.RealName, "Ann");

    // The unsubscribe addresses: a web address that is not https is refused
    // and the dialog stays open with everything as typed.
    IdentificationDialog unsub(s);
    unsub.show();
    unsub.txtUnsubscribe->setText(" leave@shop.example ");
    unsub.txtUnsubscribeUrl->setText("http://shop.example/leave");
    unsub.cmdOK->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "The unsubscribe web address must begin with https://");
    EXPECT_TRUE(unsub.isVisible());
    EXPECT_TRUE(s.UnsubscribeUrl.isEmpty());
    unsub.txtUnsubscribeUrl->setText("https://shop.example/leave?e=!*EMAIL*!");
    unsub.cmdOK->click();
    EXPECT_EQ(s.UnsubscribeAddress, "leave@shop.example");
    EXPECT_EQ(s.UnsubscribeUrl, "https://shop.example/leave?e=!*EMAIL*!");
    EXPECT_EQ(unsub.txtUnsubscribeUrl->maxLength(), 127);  // what the settings file keeps
}

TEST_F(SettingsDialogsTest, SpellingOptions) {
    AppSettings s;
    s.IgnoreNumbers = true;
    s.IgnoreUpperCase = true;
    s.Dictionary = "/old/fk_ae.dct";
    SpellSetupDialog d(s);
    EXPECT_TRUE(d.chkIgnoreNum->isChecked());
    EXPECT_FALSE(d.chkIgnoreMixed->isChecked());
    EXPECT_TRUE(d.chkIgnoreUp->isChecked());
    EXPECT_FALSE(d.chkCheckBeforeSending->isChecked());
    EXPECT_EQ(d.txtDictionary->text(), "/old/fk_ae.dct");

    WriteFile(Path("de_DE.dic"), "1\nHaus\n");
    d.cmdSelect->click();  // cancelled: the script has no file name
    EXPECT_EQ(d.txtDictionary->text(), "/old/fk_ae.dct");
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, "Select Dictionary");
    EXPECT_TRUE(prompts.asked[0].filter.startsWith("Standard Dictionaries (*.dct"));
    prompts.files = {Path("missing.dct")};
    d.cmdSelect->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(prompts.shown[0].text.startsWith("2 - "));
    EXPECT_EQ(d.txtDictionary->text(), "/old/fk_ae.dct");
    prompts.files = {Path("de_DE.dic")};
    d.cmdSelect->click();
    EXPECT_EQ(d.txtDictionary->text(), Path("de_DE.dic"));

    d.chkIgnoreNum->setChecked(false);
    d.chkIgnoreMixed->setChecked(true);
    d.chkCheckBeforeSending->setChecked(true);
    d.cmdOK->click();
    EXPECT_FALSE(s.IgnoreNumbers);
    EXPECT_TRUE(s.IgnoreMixedCase);
    EXPECT_TRUE(s.IgnoreUpperCase);
    EXPECT_TRUE(s.CheckSpellingBeforeSend);
    EXPECT_EQ(s.Dictionary, Path("de_DE.dic"));

    SpellSetupDialog blank(s);
    blank.txtDictionary->clear();
    blank.cmdOK->click();
    EXPECT_EQ(s.Dictionary, "");  // the built-in dictionary
    SpellSetupDialog cancelled(s);
    cancelled.chkIgnoreUp->setChecked(false);
    cancelled.cmdCancel->click();
    EXPECT_TRUE(s.IgnoreUpperCase);
}

TEST_F(SettingsDialogsTest, DoubleByteSupport) {
    for (const bool start : {false, true}) {
        AppSettings s;
        s.DoubleByteSafe = start;
        DoubleByteDialog d(s);
        EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(d.chkDoubleByte->isChecked(), start);
        d.chkDoubleByte->setChecked(!start);
        d.cmdCancel->click();
        EXPECT_EQ(s.DoubleByteSafe, start);
        DoubleByteDialog ok(s);
        ok.chkDoubleByte->setChecked(!start);
        ok.cmdOK->click();
        EXPECT_EQ(s.DoubleByteSafe, !start);
    }
}

}  // namespace
