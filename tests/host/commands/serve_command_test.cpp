// SPDX-License-Identifier: Apache-2.0
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/host_program.h"
#include "tests/support/source_root.h"
#include "tests/support/temporary_directory.h"

namespace {

using test::Outcome;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using Arguments = std::vector<std::string>;

const std::string existingFile = test::sourceRoot() + "/examples/empty.txt";
const std::string existingFolder = test::sourceRoot() + "/examples";

Outcome serve(const Arguments& arguments) {
    std::vector<std::string> command = test::hostCommand({"serve"});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test::run(command);
}

class WrongUsageOfServe : public ::testing::TestWithParam<Arguments> {};

TEST_P(WrongUsageOfServe, EndsWithStatus2AndAnExplanation) {
    const Outcome outcome = serve(GetParam());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.output, IsEmpty());
    EXPECT_THAT(outcome.errors, AllOf(StartsWith("serialization_host: "), HasSubstr("--help")));
}

INSTANTIATE_TEST_SUITE_P(
    ServeCommand, WrongUsageOfServe,
    ::testing::Values(Arguments{"file"}, Arguments{"--port", "65536"},
                      Arguments{"--websocket-port", "any"}, Arguments{"--root", "/no/such/folder"},
                      Arguments{"--root", existingFile}, Arguments{"--web", "/no/such/folder"},
                      Arguments{"--web", existingFolder, "--no-web"}, Arguments{"--listen", "8080"},
                      Arguments{"--listen", "127.0.0.1:http"}, Arguments{"--listen", "::1:8080"},
                      Arguments{"--listen", "127.0.0.1:8080", "--no-web"},
                      Arguments{"--allow-origin", "localhost:3000"},
                      Arguments{"--allow-origin", "http://localhost:3000/"},
                      Arguments{"--allow-origin", "http://localhost:70000"},
                      Arguments{"--allow-origin", "http://a:1", "--allow-origin", "http://a:2"},
                      Arguments{"--allow-origin", "http://127.0.0.1:1"},
                      Arguments{"--nats", "nats://worker:secret@127.0.0.1:4222"},
                      Arguments{"--nats", "nats://127.0.0.1", "--port", "4222"},
                      Arguments{"--nats", "nats://127.0.0.1", "--allow-origin", "http://localhost"},
                      Arguments{"--creds", existingFile},
                      Arguments{"--nats", "nats://127.0.0.1", "--creds", "/no/such/file"},
                      Arguments{"--nats", "nats://127.0.0.1", "--nats-user", "worker"},
                      Arguments{"--nats", "nats://127.0.0.1", "--nats-password-file", existingFile},
                      Arguments{"--nats", "nats://127.0.0.1", "--tls-cert", existingFile}));

TEST(ServeCommand, NamesThePackageOfAMessageServerThatIsMissing) {
    const Outcome outcome = serve({"--no-web", "--nats-server", "/no/such/nats-server"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, IsEmpty());
    EXPECT_THAT(outcome.errors,
                AllOf(HasSubstr("/no/such/nats-server"), HasSubstr("Debian package nats-server")));
}

TEST(ServeCommand, TellsWhyAMessageServerDoesNotStart) {
    const test::TemporaryDirectory folder;
    const std::string program = folder / "nats-server";
    std::ofstream(program) << "#!/bin/sh\necho \"[1] [FTL] no reason\"; exit 3\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const Outcome outcome = serve({"--no-web", "--nats-server", program});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, IsEmpty());
    EXPECT_THAT(outcome.errors,
                HasSubstr("nats-server does not start (exit status 3: [1] [FTL] no reason)"));
}

TEST(ServeCommand, TellsThatNoServerCanBeReached) {
    // Nothing listens on the port of the discard service, which only the administrator can use.
    const Outcome outcome = serve({"--nats", "nats://127.0.0.1:9"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, IsEmpty());
    EXPECT_THAT(outcome.errors, HasSubstr("127.0.0.1:9"));
}

TEST(ServeCommand, TellsOfAGroupThatNoServerWouldTake) {
    for (const char* group : {"", "two words", "tab\t", "caf\xc3\xa9"}) {
        const Outcome outcome = serve({"--nats", "nats://127.0.0.1:9", "--group", group});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_THAT(outcome.errors, HasSubstr("not a name for --group"));
    }
}

TEST(ServeCommand, TellsOfARootThatCannotBeRead) {
    const test::TemporaryDirectory folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::none);
    std::vector<std::string> command = test::hostCommand({"serve", "--no-web", "--root"});
    command.push_back(folder.path());
    if (::geteuid() == 0) {
        // The administrator can read everything.
        const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--bounding-set=-all",
                                                   "--inh-caps=-all"};
        command.insert(command.begin(), asNobody.begin(), asNobody.end());
    }
    const Outcome outcome = test::run(command);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, HasSubstr("cannot read the folder " + folder.path().string() +
                                          " of --root: Permission denied"));
}

TEST(ServeCommand, TellsOfAFolderForTemporaryFilesThatIsMissing) {
    std::vector<std::string> command = test::hostCommand({"serve", "--no-web"});
    const std::vector<std::string> variables = {"/usr/bin/env", "-u", "XDG_RUNTIME_DIR",
                                                "TMPDIR=/no/such/folder"};
    command.insert(command.begin(), variables.begin(), variables.end());
    const Outcome outcome = test::run(command);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, AllOf(HasSubstr("/no/such/folder: No such file or directory"),
                                      HasSubstr("TMPDIR")));
}

TEST(ServeCommand, TellsThatASecretCannotBeRead) {
    const Outcome outcome =
        serve({"--nats", "nats://127.0.0.1:9", "--nats-token-file", existingFile});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.errors, HasSubstr(existingFile));
}

}  // namespace
