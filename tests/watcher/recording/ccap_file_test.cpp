#include "watcher/recording/ccap_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "watcher/recording/recording_fixtures.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::appendU16;
using test::appendU32;
using test::describeRecord;
using test::tcpRecord;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

/// Reads `bytes` both from memory and as a stream; both must agree.
TCcapContent readBothWays(const std::vector<std::uint8_t>& bytes) {
  TCcapContent fromMemory = readCcap(bytes);
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  const TCcapContent fromStream = readCcap(stream);
  EXPECT_EQ(fromMemory.records.size(), fromStream.records.size());
  for (std::size_t i = 0; i < std::min(fromMemory.records.size(), fromStream.records.size()); ++i) {
    EXPECT_EQ(describeRecord(fromMemory.records[i]), describeRecord(fromStream.records[i])) << "record " << i;
  }
  EXPECT_EQ(fromMemory.cutShort, fromStream.cutShort);
  EXPECT_EQ(fromMemory.problem.empty(), fromStream.problem.empty());
  return fromMemory;
}

// ---- layout -------------------------------------------------------------------------------------------------

TEST(CcapLayoutTest, WritesEveryFieldAtItsOffsetLittleEndian) {
  TPacketInfo record;
  record.frameLength = -2;
  record.etherType = 0x0800;
  record.etherSource = {1, 2, 3, 4, 5, 6};
  record.etherDest = {7, 8, 9, 10, 11, 12};
  record.ipSource = 0x0100000A;
  record.ipDest = 0x0700A8C0;
  record.portSource = 6112;
  record.portDest = -1;
  record.protocol = 17;
  record.tcpFlags = 0x0118;
  record.outgoing = true;
  record.icmpType = 3;
  record.dataLength = 3;
  record.data = {0xF7, 0x01, 0x02};
  record.captureTime = TDateTime::fromLocal(2009, 6, 15, 13, 45, 30, 250);
  record.tcpHeader = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
  record.ipHeader = {0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA};

  std::vector<std::uint8_t> expected;
  appendU32(expected, 0xFFFFFFFE);
  appendU16(expected, 0x0800);
  expected.insert(expected.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  expected.insert(expected.end(), {10, 0, 0, 1, 192, 168, 0, 7});  // as on the wire
  appendU32(expected, 6112);
  appendU32(expected, 0xFFFFFFFF);
  expected.push_back(17);
  appendU16(expected, 0x0118);
  expected.push_back(1);
  expected.push_back(3);
  appendU32(expected, 3);
  expected.insert(expected.end(), {0xF7, 0x01, 0x02});
  // 39979.573266782405 days: 2009-06-15 13:45:30.250.
  expected.insert(expected.end(), {0x4A, 0x94, 0x33, 0x58, 0x72, 0x85, 0xE3, 0x40});
  for (const std::uint32_t word : record.tcpHeader) {
    appendU32(expected, word);
  }
  for (const std::uint32_t word : record.ipHeader) {
    appendU32(expected, word);
  }

  std::string written;
  appendCcapRecord(written, record);
  EXPECT_EQ(bytesOf(written), expected);
  ASSERT_EQ(written.size(), kCcapFixedSize + 3);
}

struct SizeCase {
  const char* name;
  std::size_t dataBytes;
  std::int32_t dataLength;
  std::size_t written;  // data bytes in the file
};

class CcapSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CcapSizeTest, RecordIs91BytesPlusItsData) {
  const SizeCase& c = GetParam();
  TPacketInfo record = tcpRecord(std::vector<std::uint8_t>(c.dataBytes, 0xAB));
  record.dataLength = c.dataLength;
  std::string written;
  appendCcapRecord(written, record);
  EXPECT_EQ(written.size(), 91 + c.written);
  const TCcapContent back = readBothWays(bytesOf(written));
  ASSERT_EQ(back.records.size(), 1U);
  EXPECT_EQ(back.records[0].dataLength, static_cast<std::int32_t>(c.written));
  EXPECT_EQ(back.records[0].data, std::vector<std::uint8_t>(c.written, 0xAB));
  EXPECT_TRUE(back.problem.empty());
  EXPECT_FALSE(back.cutShort);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CcapSizeTest,
    ::testing::Values(SizeCase{"NoPayload", 0, 0, 0}, SizeCase{"TenPayloadBytes", 10, 10, 10},
                      // A capture that kept fewer bytes than the packet had.
                      SizeCase{"FewerBytesThanTheLengthSays", 4, 10, 4},
                      SizeCase{"LengthButNoBytes", 0, 1460, 0},
                      SizeCase{"MoreBytesThanTheLengthSays", 10, 3, 3},
                      SizeCase{"NegativeLength", 2, -5, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- round trip ------------------------------------------------------------------------------------------------

TPacketInfo extremes() {
  TPacketInfo record;
  record.frameLength = std::numeric_limits<std::int32_t>::max();
  record.etherType = 0xFFFF;
  record.etherSource.fill(0xFF);
  record.etherDest.fill(0x80);
  record.ipSource = 0xFFFFFFFF;
  record.ipDest = 0x80000001;
  record.portSource = std::numeric_limits<std::int32_t>::min();
  record.portDest = -6112;
  record.protocol = 0xFF;
  record.tcpFlags = 0xFFFF;
  record.outgoing = true;
  record.icmpType = 0xFF;
  record.dataLength = 1;
  record.data = {0};
  record.captureTime = TDateTime::fromLocal(2100, 12, 31, 23, 59, 59, 999);
  record.tcpHeader.fill(0xFFFFFFFF);
  record.ipHeader.fill(0x80000000);
  return record;
}

TPacketInfo icmpBefore1900() {
  TPacketInfo record;
  record.protocol = 1;
  record.icmpType = 8;
  record.frameLength = 98;
  record.captureTime = TDateTime::fromLocal(1899, 12, 29, 6);
  return record;
}

TEST(CcapRoundTripTest, EveryFieldComesBackAsItWas) {
  const std::vector<TPacketInfo> records = {
      TPacketInfo{},
      tcpRecord({}),
      tcpRecord(test::protocolPacket(0xF7, 0x1E, std::vector<std::uint8_t>(1500, 0x5A)), test::kPush, true),
      extremes(),
      icmpBefore1900(),
      tcpRecord(std::vector<std::uint8_t>(70'000, 0x33)),  // more than one read piece
  };
  const std::string file = encodeCcap(records);
  const TCcapContent back = readBothWays(bytesOf(file));
  EXPECT_TRUE(back.problem.empty()) << back.problem;
  EXPECT_FALSE(back.cutShort);
  ASSERT_EQ(back.records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(describeRecord(back.records[i]), describeRecord(records[i])) << "record " << i;
  }
  EXPECT_EQ(encodeCcap(back.records), file);
}

TEST(CcapRoundTripTest, EmptyFileHasNoRecords) {
  const TCcapContent back = readBothWays({});
  EXPECT_TRUE(back.records.empty());
  EXPECT_TRUE(back.problem.empty());
  EXPECT_FALSE(back.cutShort);
  EXPECT_TRUE(encodeCcap({}).empty());
}

// ---- capture time ---------------------------------------------------------------------------------------------

struct DaysCase {
  const char* name;
  TDateTime time;
  double days;
};

class CcapDaysTest : public ::testing::TestWithParam<DaysCase> {};

TEST_P(CcapDaysTest, ConvertsBothWays) {
  const DaysCase& c = GetParam();
  EXPECT_DOUBLE_EQ(toCcapDays(c.time), c.days);
  EXPECT_EQ(fromCcapDays(c.days), c.time);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CcapDaysTest,
    ::testing::Values(DaysCase{"DayZero", TDateTime::fromLocal(1899, 12, 30), 0.0},
                      DaysCase{"NoonOfDayZero", TDateTime::fromLocal(1899, 12, 30, 12), 0.5},
                      DaysCase{"DaysBeforeCountBackTimeCountsForward", TDateTime::fromLocal(1899, 12, 29, 6), -1.25},
                      DaysCase{"WholeDayBefore", TDateTime::fromLocal(1899, 12, 28), -2.0},
                      DaysCase{"UnixEpoch", TDateTime{0}, 25569.0},
                      DaysCase{"Capture", TDateTime::fromLocal(2009, 6, 15, 13, 45, 30, 250), 39979.573266782405}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CcapTimeTest, OddStoredValuesGiveAMomentAnyway) {
  const TDateTime dayZero = TDateTime::fromLocal(1899, 12, 30);
  EXPECT_EQ(fromCcapDays(std::numeric_limits<double>::quiet_NaN()), dayZero);
  EXPECT_EQ(fromCcapDays(std::numeric_limits<double>::infinity()), dayZero);
  EXPECT_EQ(fromCcapDays(1e300), fromCcapDays(1e7));
  EXPECT_EQ(fromCcapDays(-1e300), fromCcapDays(-1e7));
  // Before day zero the time of day still counts forward, so -0.5 is noon
  // of day zero too.
  EXPECT_EQ(fromCcapDays(-0.5), TDateTime::fromLocal(1899, 12, 30, 12));
  EXPECT_EQ(fromCcapDays(toCcapDays(TDateTime{std::numeric_limits<std::int64_t>::max()})), fromCcapDays(1e7));
}

TEST(CcapTimeTest, EveryMillisecondReadsBackExactly) {
  const std::int64_t day = TDateTime::kMsPerDay;
  for (const std::int64_t ms :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, day - 1, -day + 1, 39979 * day + 86'399'999,
        -25569 * day - 1, -25569 * day - day / 2 - 1, 10'000'000 * day - 25569 * day - 1,
        -10'000'000 * day - 25569 * day + 1, 1'234'567'890'123}) {
    EXPECT_EQ(fromCcapDays(toCcapDays(TDateTime{ms})).ms, ms) << ms;
  }
}

// ---- records cut short and lengths that cannot be right ---------------------------------------------------------

struct CutCase {
  const char* name;
  std::size_t payload;  // of the last record
  std::size_t kept;     // bytes of the last record left in the file
  bool stops;           // the data length stops the reading
};

class CcapCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CcapCutTest, LastRecordReadsAsFarAsTheFileGoes) {
  const CutCase& c = GetParam();
  const TPacketInfo first = tcpRecord(test::protocolPacket(0xF7, 0x01));
  const TPacketInfo last = tcpRecord(std::vector<std::uint8_t>(c.payload, 0x42), test::kTcpAck, true);
  std::string file = encodeCcap(std::vector{first, first});
  std::string lastBytes;
  appendCcapRecord(lastBytes, last);
  ASSERT_LT(c.kept, lastBytes.size());
  file += lastBytes.substr(0, c.kept);

  const TCcapContent back = readBothWays(bytesOf(file));
  if (c.stops) {
    EXPECT_EQ(back.records.size(), 2U);
    EXPECT_FALSE(back.problem.empty());
    return;
  }
  ASSERT_EQ(back.records.size(), 3U);
  EXPECT_TRUE(back.problem.empty()) << back.problem;
  EXPECT_TRUE(back.cutShort);
  EXPECT_EQ(describeRecord(back.records[0]), describeRecord(first));
  EXPECT_EQ(describeRecord(back.records[1]), describeRecord(first));
  // The bytes that are there fill their fields; the rest reads as zero.
  std::string padded = lastBytes.substr(0, c.kept);
  padded.resize(lastBytes.size(), '\0');
  if (c.kept < kCcapHeadSize) {
    padded.resize(kCcapFixedSize);  // no length read, so no data
  }
  const TCcapContent expected = readCcap(bytesOf(padded));
  ASSERT_EQ(expected.records.size(), 1U);
  EXPECT_EQ(describeRecord(back.records[2]), describeRecord(expected.records[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CcapCutTest,
    ::testing::Values(CutCase{"OneByte", 0, 1, false}, CutCase{"InsideFrameLength", 0, 3, false},
                      CutCase{"BeforeDataLength", 0, 39, false}, CutCase{"InsideZeroDataLength", 0, 41, false},
                      CutCase{"AfterDataLength", 0, 43, false}, CutCase{"InsideCaptureTime", 0, 47, false},
                      CutCase{"InsideTcpHeader", 0, 60, false}, CutCase{"LastByteMissing", 0, 90, false},
                      CutCase{"AfterTheDataInsideTheTail", 10, 43 + 10 + 30, false},
                      CutCase{"InsideTheData", 10, 43 + 4, true}, CutCase{"RightBeforeTheData", 10, 43, true},
                      CutCase{"InsideNonZeroDataLength", 10, 40, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CcapCutFieldsTest, FieldsReachedAreFilledTheRestZero) {
  std::string bytes;
  appendCcapRecord(bytes, tcpRecord({}));
  const TCcapContent back = readCcap(bytesOf(bytes.substr(0, 9)));
  ASSERT_EQ(back.records.size(), 1U);
  const TPacketInfo& r = back.records[0];
  EXPECT_EQ(r.frameLength, 54);
  EXPECT_EQ(r.etherType, 0x0800);
  EXPECT_EQ(r.etherSource, (std::array<std::uint8_t, 6>{0x00, 0x11, 0x22, 0, 0, 0}));
  EXPECT_EQ(r.ipSource, 0U);
  EXPECT_EQ(r.captureTime, TDateTime::fromLocal(1899, 12, 30));
  EXPECT_EQ(r.tcpHeader, (std::array<std::uint32_t, 5>{}));
}

struct BadLengthCase {
  const char* name;
  std::uint32_t dataLength;
  std::size_t bytesAfter;
};

class CcapBadLengthTest : public ::testing::TestWithParam<BadLengthCase> {};

TEST_P(CcapBadLengthTest, StopsTheReadingAndKeepsTheRecordsBefore) {
  const BadLengthCase& c = GetParam();
  const TPacketInfo good = tcpRecord(test::protocolPacket(0xFF, 0x25, {1, 2, 3, 4}));
  std::string file = encodeCcap(std::vector{good});
  std::string bad;
  appendCcapRecord(bad, tcpRecord({}));
  bad.resize(kCcapHeadSize);
  for (int i = 0; i < 4; ++i) {
    bad[39 + static_cast<std::size_t>(i)] = static_cast<char>((c.dataLength >> (8 * i)) & 0xFF);
  }
  bad.append(c.bytesAfter, '\x01');
  file += bad;
  file += encodeCcap(std::vector{good});  // never reached as a record of its own

  for (const bool asStream : {false, true}) {
    SCOPED_TRACE(asStream ? "stream" : "memory");
    std::istringstream stream(file);
    const std::vector<std::uint8_t> bytes = bytesOf(file);
    TCcapReader reader = asStream ? TCcapReader(stream) : TCcapReader(std::span<const std::uint8_t>(bytes));
    TPacketInfo record;
    ASSERT_EQ(reader.next(record), TCcapStep::Record);
    EXPECT_EQ(describeRecord(record), describeRecord(good));
    EXPECT_EQ(reader.next(record), TCcapStep::Stopped);
    EXPECT_NE(reader.problem().find("record 2 at offset " + std::to_string(kCcapFixedSize + 8)), std::string::npos)
        << reader.problem();
    EXPECT_EQ(reader.next(record), TCcapStep::Stopped);
    EXPECT_EQ(reader.recordsRead(), 1U);
    // Nothing was kept for the length the file claimed, beyond the bytes
    // that came.
    EXPECT_LE(record.data.capacity(), 2 * file.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CcapBadLengthTest,
    ::testing::Values(BadLengthCase{"Negative", 0xFFFFFFFB, 200}, BadLengthCase{"MostNegative", 0x80000000, 200},
                      BadLengthCase{"LongerThanTheRest", 1000, 20}, BadLengthCase{"Largest", 0x7FFFFFFF, 20}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tessa::watch
