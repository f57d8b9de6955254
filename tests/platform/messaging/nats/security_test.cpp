// SPDX-License-Identifier: Apache-2.0
// Who the bus says that it is, and which servers it trusts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <string>

#include "tests/platform/messaging/nats/bus_at_server.h"
#include "tests/platform/messaging/nats/nats_accounts.h"
#include "tests/support/temporary_directory.h"

namespace platform::messaging {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The failure to connect; empty when a message goes through.
std::string connectAndSend(const NatsOptions& options) {
    return failureOf([&] {
        BusAtServer bus(options);
        Inbox<std::string> texts;
        const auto subscription = bus.collect("x", texts);
        bus.publish("x", "hello");
        EXPECT_THAT(texts.waitFor(1), ElementsAre("hello"));
    });
}

TEST(NatsSecurity, ShowsItsToken) {
    const test::NatsServer server("authorization { token: \"s3cret\" }");
    NatsOptions options = optionsFor(server);
    EXPECT_THAT(connectAndSend(options), HasSubstr("Authorization Violation"));
    options.token = "wrong-one";
    EXPECT_THAT(connectAndSend(options), HasSubstr("Authorization Violation"));
    EXPECT_THAT(connectAndSend(options), Not(HasSubstr("wrong-one")));
    options.token = "s3cret";
    EXPECT_EQ(connectAndSend(options), "");
}

TEST(NatsSecurity, ShowsItsUserAndPassword) {
    const test::NatsServer server("authorization { user: anna, password: \"s3cret\" }");
    NatsOptions options = optionsFor(server);
    EXPECT_THAT(connectAndSend(options), HasSubstr("Authorization Violation"));
    options.user = "anna";
    options.password = "wrong-one";
    EXPECT_THAT(connectAndSend(options), HasSubstr("Authorization Violation"));
    options.password = "s3cret";
    EXPECT_EQ(connectAndSend(options), "");
    options = {};
    options.servers = {"nats://anna:s3cret@127.0.0.1:" + std::to_string(server.port())};
    EXPECT_EQ(connectAndSend(options), "") << "they may stand in the URL too";
}

TEST(NatsSecurity, ShowsTheCredentialsOfItsFile) {
    const NatsAccounts accounts = makeNatsAccounts();
    const NatsAccounts strangers = makeNatsAccounts();
    const test::NatsServer server(accounts.serverConfiguration);
    const test::TemporaryDirectory folder;
    test::writeFile(folder / "user.creds", accounts.credentials);
    test::writeFile(folder / "stranger.creds", strangers.credentials);
    NatsOptions options = optionsFor(server);
    EXPECT_THAT(connectAndSend(options), HasSubstr("Authorization Violation"));
    options.credentialsFile = folder / "stranger.creds";
    EXPECT_THAT(connectAndSend(options), HasSubstr("Authorization Violation"));
    options.credentialsFile = folder / "user.creds";
    EXPECT_EQ(connectAndSend(options), "");
}

TEST(NatsSecurity, ReadsTheCredentialsAgainForEachConnection) {
    BusLog& log = BusLog::start();
    const NatsAccounts accounts = makeNatsAccounts();
    const NatsAccounts later = makeNatsAccounts();
    test::NatsServer server(accounts.serverConfiguration);
    const test::TemporaryDirectory folder;
    test::writeFile(folder / "user.creds", accounts.credentials);
    NatsOptions options = optionsFor(server);
    options.credentialsFile = folder / "user.creds";
    BusAtServer bus(options);
    server.kill();
    test::writeFile(folder / "user.creds", later.credentials);
    server.startWith(later.serverConfiguration);
    EXPECT_TRUE(log.waitFor("Connected to NATS again"));
}

TEST(NatsSecurity, ShowsItsCredentialsWhateverTheServerGivesItToSign) {
    const NatsAccounts accounts = makeNatsAccounts();
    const test::NatsServer server(accounts.serverConfiguration);
    const test::TemporaryDirectory folder;
    test::writeFile(folder / "user.creds", accounts.credentials);
    NatsOptions options = optionsFor(server);
    options.credentialsFile = folder / "user.creds";
    // One signature in 256 begins with a zero byte.
    for (int i = 0; i < 1'000; ++i) {
        EXPECT_EQ(failureOf([&] { const BusAtServer bus(options); }), "");
    }
}

TEST(NatsSecurity, NamesACredentialsFileThatIsNotThere) {
    const test::NatsServer server(makeNatsAccounts().serverConfiguration);
    NatsOptions options = optionsFor(server);
    options.credentialsFile = "/nowhere/user.creds";
    EXPECT_THAT(connectAndSend(options), HasSubstr("/nowhere/user.creds"));
}

// Certificates made by the openssl program: an authority, and what it vouches for.
class NatsTls : public testing::Test {
protected:
    void SetUp() override {
        makeAuthority("ca");
        makeAuthority("strangers");
        makeCertificate("server", "ca", "subjectAltName=IP:127.0.0.1");
        makeCertificate("elsewhere", "ca", "subjectAltName=DNS:elsewhere.example");
        makeCertificate("client", "ca", "extendedKeyUsage=clientAuth");
    }

    std::string file(const std::string& name) const { return folder_ / name; }

    std::string tls(const std::string& certificate, const std::string& more = "") const {
        return "tls { cert_file: \"" + file(certificate + ".pem") + "\", key_file: \"" +
               file(certificate + ".key") + "\" " + more + " }";
    }

    NatsOptions optionsOf(const test::NatsServer& server, const std::string& authority) const {
        NatsOptions options = optionsFor(server);
        options.tls.enabled = true;
        options.tls.caFile = file(authority + ".pem");
        return options;
    }

private:
    void openssl(const std::string& arguments) {
        const std::string command =
            "cd '" + folder_.path().string() + "' && openssl " + arguments + " >>openssl.log 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0)  // NOLINT(cert-env33-c)
            << command << '\n'
            << test::readFile(folder_ / "openssl.log");
    }

    void makeAuthority(const std::string& name) {
        openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" +
                name + " -keyout " + name + ".key -out " + name + ".pem");
    }

    void makeCertificate(const std::string& name, const std::string& authority,
                         const std::string& extension) {
        openssl("req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" + name +
                " -keyout " + name + ".key -out " + name + ".csr");
        test::writeFile(folder_ / (name + ".ext"), extension + "\n");
        openssl("x509 -req -days 2 -in " + name + ".csr -CA " + authority + ".pem -CAkey " +
                authority + ".key -CAcreateserial -extfile " + name + ".ext -out " + name + ".pem");
    }

    test::TemporaryDirectory folder_;
};

TEST_F(NatsTls, TrustsAServerThatItsAuthorityVouchesFor) {
    const test::NatsServer server(tls("server"));
    EXPECT_EQ(connectAndSend(optionsOf(server, "ca")), "");
}

TEST_F(NatsTls, IsTurnedOnByTheUrl) {
    const test::NatsServer server(tls("server"));
    NatsOptions options = optionsOf(server, "ca");
    options.tls.enabled = false;
    options.servers = {"tls://127.0.0.1:" + std::to_string(server.port())};
    EXPECT_EQ(connectAndSend(options), "");
}

TEST_F(NatsTls, RefusesAServerOfAnotherAuthority) {
    const test::NatsServer server(tls("server"));
    EXPECT_THAT(connectAndSend(optionsOf(server, "strangers")), HasSubstr("SSL"));
    NatsOptions options = optionsOf(server, "");
    options.tls.caFile.clear();
    EXPECT_THAT(connectAndSend(options), HasSubstr("SSL")) << "the system does not know it either";
}

TEST_F(NatsTls, RefusesTheCertificateOfAnotherHost) {
    const test::NatsServer server(tls("elsewhere"));
    EXPECT_THAT(connectAndSend(optionsOf(server, "ca")), HasSubstr("SSL"));
}

TEST_F(NatsTls, ShowsItsOwnCertificate) {
    const test::NatsServer server(
        tls("server", ", ca_file: \"" + file("ca.pem") + "\", verify: true"));
    NatsOptions options = optionsOf(server, "ca");
    EXPECT_NE(connectAndSend(options), "");
    options.tls.certificateFile = file("client.pem");
    options.tls.keyFile = file("client.key");
    EXPECT_EQ(connectAndSend(options), "");
}

TEST_F(NatsTls, IsNotDoneWithout) {
    const test::NatsServer plain;
    EXPECT_NE(connectAndSend(optionsOf(plain, "ca")), "") << "the token would go out in the clear";
    const test::NatsServer secure(tls("server"));
    EXPECT_NE(connectAndSend(optionsFor(secure)), "");
}

TEST_F(NatsTls, NamesTheFilesThatItCannotUse) {
    const test::NatsServer server(tls("server"));
    NatsOptions options = optionsOf(server, "nowhere");
    EXPECT_THAT(connectAndSend(options), HasSubstr(file("nowhere.pem")));
    options = optionsOf(server, "ca");
    options.tls.certificateFile = file("client.pem");
    options.tls.keyFile = file("server.key");
    EXPECT_THAT(connectAndSend(options), HasSubstr(file("server.key")));
}

TEST_F(NatsTls, IsKeptThroughReconnects) {
    BusLog& log = BusLog::start();
    test::NatsServer server(tls("server"));
    BusAtServer bus(optionsOf(server, "ca"));
    Inbox<std::string> texts;
    const auto subscription = bus.collect("x", texts);
    server.kill();
    EXPECT_TRUE(log.waitFor("is lost"));
    server.start();
    EXPECT_TRUE(log.waitFor("Connected to NATS again"));
    bus.publish("x", "1");
    EXPECT_THAT(texts.waitFor(1), ElementsAre("1"));
}

TEST_F(NatsTls, LeavesOpenSslToTheThreadsOfLibnatsWhenTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::NatsServer server(tls("server"));
    EXPECT_EXIT(
        {
            const std::string failure = connectAndSend(optionsOf(server, "ca"));
            OPENSSL_atexit([] { std::_Exit(2); });  // called when OpenSSL is torn down
            std::exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::messaging
