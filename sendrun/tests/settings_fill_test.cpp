/*
 * Checks FillFromAppSettings against a settings record holding several unusable values.
 * FlushCMessage prepares the message first. The fill then writes repaired values back into the
 * record and copies the record into the message.
 */
#include <gtest/gtest.h>

#include "sendrun/SettingsFill.h"
#include "settings/AppSettings.h"

using namespace mail;
using namespace sendrun;

TEST(SettingsFill, RepairsTheRecordAndFillsTheMessage) {
    settings::AppSettings s;
    s.SmtpServer = "mail.example.org";
    // Port "0", the empty timeout, the blank domain and the zero wrap width are each replaced in
    // the record itself, becoming 25, 30, localhost and 70 in the checks below.
    s.SmtpPort = "0";
    s.Timeout = "";
    s.Domain = "  ";
    s.WrapWidth = 0;
    s.Wrapping = true;
    s.Pop3Authentication = true;
    s.Pop3Server = "pop.example.org";
    s.Pop3Port = "995";
    s.Pop3Username = "u";
    s.Pop3Password = "p";
    s.CharacterSet = "windows-1252";
    s.TextEncoding = "base64";
    s.HtmlEncoding = "none";
    s.AllowPlainAuth = true;
    s.ImplicitTls = true;
    OutboundMessage m;
    FlushCMessage(m);
    FillFromAppSettings(m, s);
    EXPECT_EQ(s.SmtpPort, "25");
    EXPECT_EQ(s.Timeout, "30");
    EXPECT_EQ(s.Domain, "localhost");
    EXPECT_EQ(s.WrapWidth, 70);
    EXPECT_EQ(m.ServerHost, "mail.example.org");
    EXPECT_EQ(m.ServerPort, "25");
    EXPECT_EQ(m.TimeoutSeconds, 30);
    EXPECT_EQ(m.HeloDomain, "localhost");
    EXPECT_EQ(m.PopServer, "pop.example.org");
    EXPECT_EQ(m.PopPort, "995");
    // POP3 authentication being on leaves SMTP authentication off, with no user copied into the
    // message.
    EXPECT_FALSE(m.SmtpAuthOn);
    EXPECT_TRUE(m.AuthUser.isEmpty());
    EXPECT_EQ(m.CharsetName, "windows-1252");
    EXPECT_TRUE(m.TextEncodingOn);
    EXPECT_FALSE(m.HtmlEncodingOn);
    EXPECT_TRUE(m.WrapOn);
    EXPECT_EQ(m.WrapColumn, 70);
    EXPECT_TRUE(m.AllowPlainAuth);
    EXPECT_TRUE(m.ImplicitTls);
}
