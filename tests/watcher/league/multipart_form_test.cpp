#include "watcher/league/multipart_form.h"

#include <gtest/gtest.h>

#include <string>

#include "watcher/league/server_dialer.h"

namespace tessa::watch {
namespace {

const std::string kHyphens(27, '-');

struct BoundaryCase {
  TDateTime time;
  const char* stamp;
};

class BoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTest, IsHyphensAndTheLocalTimeToTheMillisecond) {
  EXPECT_EQ(TMsMultiPartFormDataStream::boundaryAt(GetParam().time), kHyphens + GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(
    Times, BoundaryTest,
    ::testing::Values(BoundaryCase{TDateTime::fromLocal(2026, 12, 15, 9, 5, 7, 42), "121526090507042"},
                      BoundaryCase{TDateTime::fromLocal(2000, 1, 1), "010100000000000"},
                      BoundaryCase{TDateTime::fromLocal(1999, 12, 31, 23, 59, 59, 999), "123199235959999"},
                      BoundaryCase{TDateTime::fromLocal(2024, 2, 29, 12, 0, 0, 1), "022924120000001"}));

TEST(MultipartFormTest, FieldsAndTheClosingBoundaryAreWrittenByteForByte) {
  TMsMultiPartFormDataStream form([] { return TDateTime::fromLocal(2026, 12, 15, 9, 5, 7, 42); });
  const std::string b = kHyphens + "121526090507042";
  EXPECT_EQ(form.boundary(), b);
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=" + b);
  form.addField("a", "1");
  EXPECT_EQ(form.data(), "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1");
  form.addField("b", "100% & x=y+z");
  form.finish();
  EXPECT_EQ(form.data(), "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1" +  //
                             "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n100% & x=y+z" +
                             "\r\n--" + b + "--\r\n");
  // After finish the next field is a first field again: no line break first.
  const std::size_t finished = form.data().size();
  form.addField("c", "");
  EXPECT_EQ(form.data().substr(finished), "--" + b + "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n");
}

TEST(MultipartFormTest, TheCommentFormHoldsCommentSectionAndSubmitInThatOrder) {
  const TMsMultiPartFormDataStream form =
      commentForm("7", "100% gg", [] { return TDateTime::fromLocal(2026, 1, 2, 3, 4, 5, 6); });
  const std::string b = kHyphens + "010226030405006";
  EXPECT_EQ(form.data(), "--" + b + "\r\nContent-Disposition: form-data; name=\"value_comment\"\r\n\r\n100% gg" +
                             "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"comment_sectionid\"\r\n\r\n7" +
                             "\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"submit_comment\"\r\n\r\nsubmit data" +
                             "\r\n--" + b + "--\r\n");
}

struct EncodeCase {
  const char* in;
  const char* out;
};

class FormEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FormEncodeTest, KeepsUnreservedBytesAndEscapesTheRest) { EXPECT_EQ(formEncode(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Values, FormEncodeTest,
                         ::testing::Values(EncodeCase{"abcXYZ019-._~", "abcXYZ019-._~"}, EncodeCase{"a b", "a+b"},
                                           EncodeCase{"p&w=d+%", "p%26w%3Dd%2B%25"}, EncodeCase{"\xC3\xA9", "%C3%A9"},
                                           EncodeCase{"", ""}));

struct IdCase {
  const char* answer;
  const char* id;
};

class AccountIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(AccountIdTest, IsTheProfileLinksIdUpToTheQuote) { EXPECT_EQ(accountIdOf(GetParam().answer), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(Answers, AccountIdTest,
                         ::testing::Values(IdCase{"<a href=\"?section=profile&id=42\">me</a>", "42"},
                                           IdCase{"x ?section=profile&id=7\" y ?section=profile&id=8\"", "7"},
                                           IdCase{"<a href=\"?section=news&id=3\">", ""},
                                           IdCase{"?section=profile&id=42", ""}, IdCase{"", ""}));

}  // namespace
}  // namespace tessa::watch
