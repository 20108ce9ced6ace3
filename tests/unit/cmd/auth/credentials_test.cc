// The credentials file and the answer pasted back from the browser.
#include "cmd/auth/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/pki.h"

namespace tallowin::cmd {
namespace {

namespace auth = tallowin::authentication;

// Reads the bytes as they are, so a trailing newline would show in a comparison. A file that
// cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Points XDG_RUNTIME_DIR at a new folder for each test and puts the earlier value back afterwards.
// The variable belongs to the whole process, so leaving it changed would affect tests that run
// later.
class CredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Set to an empty text and not set at all are different states; the flag keeps them apart when
    // the variable is restored.
    had_ = old != nullptr;
    if (had_) old_ = old;
    dir_ = testing::MakeTempDir("tallowin-creds");
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    path_ = dir_ + "/tallowin-cli.credentials";
  }
  void TearDown() override {
    if (had_) {
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::string dir_, path_, old_;
  bool had_ = false;
};

TEST_F(CredentialsTest, ReplacesWholeFileOwnerOnly) {
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the save. It is longer than the new text, so writing over it without truncating would
  // leave a rest.
  std::ofstream(path_) << "an older and much longer content that must not survive\n";
  ::chmod(path_.c_str(), 0644);

  ASSERT_FALSE(SaveCredentials(auth::KratosSessionToken("tok-1")));
  EXPECT_EQ(Slurp(path_), R"({"TokenType":0,"Token":"tok-1"})");  // no trailing newline
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask 07777 also covers the set-id and sticky bits, and the wider 0644 given above must not
  // carry over.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing left behind beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(CredentialsTest, DoesNotWriteThroughALink) {
  std::string elsewhere = testing::MakeTempDir("tallowin-elsewhere") + "/target";
  std::ofstream(elsewhere) << "keep";
  std::filesystem::create_symlink(elsewhere, path_);

  // The save puts a regular file in place of the link, so the link's target keeps its content.
  ASSERT_FALSE(SaveCredentials(auth::KratosCookieToken("c=1")));
  EXPECT_EQ(Slurp(elsewhere), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(Slurp(path_), R"({"TokenType":1,"Token":"c=1"})");
}

TEST_F(CredentialsTest, RuntimeFolderAndFileErrors) {
  auto missing = LoadCredentials({});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + path_ + ": no such file or directory");

  // Both texts are well-formed JSON, so the refusal comes from the values: a type of 5, and a
  // token of type 2 that does not decode.
  for (const char* stored : {R"({"TokenType":5,"Token":"x"})", R"({"TokenType":2,"Token":"%%%"})"}) {
    std::ofstream(path_, std::ios::trunc) << stored;
    auto r = LoadCredentials({});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "invalid token") << stored;
  }

  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SaveCredentials(auth::KratosSessionToken("t")).message(), "XDG_RUNTIME_DIR is not set");
  EXPECT_EQ(LoadCredentials({}).error().message(), "XDG_RUNTIME_DIR is not set");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  // An empty variable counts as unset; otherwise the path would start at the root folder.
  EXPECT_EQ(SaveCredentials(auth::KratosSessionToken("t")).message(), "XDG_RUNTIME_DIR is not set");
}

TEST(AuthAnswerTest, CodeOrRedirectAddress) {
  struct Case {
    std::string pasted;
    std::string code, state;  // expected; state "!" means an error
  } cases[] = {
      {"abc123", "abc123", "sent"},
      {"http://localhost/?code=abc%2D1&state=sent&scope=openid", "abc-1", "sent"},
      {"http://localhost/?state=other&code=abc", "abc", "other"},
      {"http://localhost/?code=abc", "abc", ""},
      {"?code=abc&state=sent#frag", "abc", "sent"},
      {"code=abc&state=sent", "abc", "sent"},
      {"http://localhost/?error=access_denied&error_description=no&state=sent", "", "!"},
      {"", "", "sent"},
  };
  for (const auto& c : cases) {
    // A bare code takes the state that was sent, while an address gives the state it carries. An
    // address without one gives an empty state instead of the sent one, so the caller can still
    // notice the mismatch.
    auto r = ParseAuthAnswer(c.pasted, "sent");
    if (c.state == "!") {
      EXPECT_FALSE(r.ok()) << c.pasted;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.pasted;
    EXPECT_EQ(r->code, c.code) << c.pasted;
    EXPECT_EQ(r->state, c.state) << c.pasted;
  }
}

TEST(AuthAnswerTest, PromptTakesFirstWord) {
  std::istringstream in("first second\nthird\n");
  std::ostringstream out;
  // The call returns a function that takes the login address, prints the prompt and reads one
  // word, so the rest of the line is not part of the code.
  auto r = promptAuthCode("st", in, out)("https://login.example.test/oauth2/auth?x=1");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->code, "first");
  EXPECT_EQ(r->state, "st");
  EXPECT_EQ(out.str(), "Please login via: https://login.example.test/oauth2/auth?x=1\nEnter code: ");
}

}  // namespace
}  // namespace tallowin::cmd
