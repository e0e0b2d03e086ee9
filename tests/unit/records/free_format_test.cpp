// Free-format statements: values read from records separated by blanks,
// commas and slashes, nulls and repeat counts; console lines written item
// by item.
#include "records/free_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "base/fatal.h"
#include "files/input_file.h"
#include "files/record_sink.h"
#include "support/record_io.h"
#include "support/temp_dir.h"
#include "text/text256.h"

namespace {

using namespace wfmerge;
using namespace wftest;

// The place given to the free-format reads; failure reports start with its "test:64".
constexpr Where kInputAt{"test", 64};

// A word ends at a blank, tab, comma or record end, and the rest of its record is dropped. Blank
// records before it are skipped. Quoted text may hold separators, a doubled quote gives one, and
// text split over two records is joined with nothing between. A carriage return before the line
// feed is not part of the word.
TEST(ReadFree, TextItems) {
  wftest::TempDir dir;
  struct Case {
    const char* content;
    // Size of the receiving item: longer words are cut ("Oxygen" into 2 gives "Ox") and shorter
    // ones are filled with blanks.
    int length;
    const char* want;
    const char* next;
  } cases[] = {
      {"Written by tolvik\nnext\n", 256, "Written", "next"},
      {"\n   \nword rest\nnext\n", 256, "word", "next"},
      {"Oxygen 1 2 3\nnext\n", 2, "Ox", "next"},
      {"O 1 2 3\nnext\n", 2, "O ", "next"},
      {"X, 4\nnext\n", 256, "X", "next"},
      {"\tX\t1\nnext\n", 256, "X", "next"},
      {"'it''s a text' rest\nnext\n", 256, "it's a text", "next"},
      {"\"a/b,c\"\nnext\n", 256, "a/b,c", "next"},
      {"'split\nover records'\nnext\n", 256, "splitover records", "next"},
      {"2*abc\nnext\n", 256, "abc", "next"},
      {"word\r\nnext\r\n", 256, "word", "next"},
  };
  for (const auto& c : cases) {
    InputFile in = text_input(c.content);
    // The question marks would show through if the read stored the word without blanking the rest
    // of the item.
    std::string text(static_cast<std::size_t>(c.length), '?');
    read_free(in, {FreeTarget::text(text.data(), c.length)}, kInputAt);
    std::string want = c.want;
    want.resize(static_cast<std::size_t>(c.length), ' ');
    EXPECT_EQ(want, text) << c.content;
    EXPECT_EQ(c.next, in.take_record(kInputAt)) << c.content;
  }
}

// Words and records far longer than a read block or a text item: a text
// item keeps the start of its word, and every read ends where it should.
TEST(ReadFree, LongWordsAndRecords) {
  wftest::TempDir dir;
  const std::string word(300000, 'w');
  const std::string blanks(200000, ' ');
  // The cases put the cut at 256 characters in different places: exactly at a word's end, inside a
  // word, and just after a doubled quote. In that last one 250 x's, one quote and five w's make
  // 256, since the doubled quote counts as one character.
  struct Case {
    std::string content;
    std::string want;  // the first 256 characters of the text item
  } cases[] = {
      {word + "\nnext\n", word.substr(0, 256)},
      {"ab" + std::string(254, 'c') + " rest" + word + "\nnext\n", "ab" + std::string(254, 'c')},
      {"ab" + std::string(254, 'c') + "dd rest\nnext\n", "ab" + std::string(254, 'c')},
      {blanks + "word" + blanks + "\nnext\n", "word"},
      {"\n" + blanks + "\n" + word.substr(0, 100) + ",2\nnext\n", word.substr(0, 100)},
      {"'" + word + "\n" + word + "''q'\nnext\n", word.substr(0, 256)},
      {"'" + std::string(250, 'x') + "''" + word + "'\nnext\n",
       std::string(250, 'x') + "'" + "wwwww"},
      {"3*" + word + "\nnext\n", word.substr(0, 256)},
  };
  for (const auto& c : cases) {
    InputFile in = text_input(c.content);
    Text256 text;
    read_free(in, {FreeTarget::text(&text)}, kInputAt);
    // Both sides are compared without their trailing blanks. The failure message shows just 40
    // characters, as the contents run to hundreds of thousands.
    EXPECT_EQ(trim_blanks(c.want), text.trimmed()) << c.content.substr(0, 40);
    EXPECT_EQ("next", in.take_record(kInputAt)) << c.content.substr(0, 40);
  }
  // A long word before the numbers of a record, and a long delimited text
  // that ends in a bad value.
  {
    // The name keeps two characters, but the read must still go past the whole 300000-character
    // word to find the numbers behind it.
    InputFile in = text_input(word + " 1 2.5\nnext\n");
    char name[2];
    std::int32_t n = 0;
    double x = 0;
    read_free(in, {FreeTarget::text(name, 2), FreeTarget::integer(&n), FreeTarget::real(&x)},
              kInputAt);
    EXPECT_EQ(1, n);
    EXPECT_EQ(2.5, x);
    EXPECT_EQ("next", in.take_record(kInputAt));
  }
  EXPECT_THAT(report_of([&] {
                InputFile in = text_input(word + "\n");
                std::int32_t n = 0;
                read_free(in, {FreeTarget::integer(&n)}, kInputAt);
              }),
              ::testing::HasSubstr("bad value \"www"));
}

// Between two commas, or before a leading one, stands a null, which leaves its variable as it was.
// A count with nothing after the star gives that many nulls: "2* 5 6" keeps a and b. A slash ends
// the statement and keeps what remains. Blanks around a comma belong to the one separator, and a
// statement goes on into further records until its items are filled.
TEST(ReadFree, NumbersNullsSlashAndRepeats) {
  wftest::TempDir dir;
  struct Case {
    const char* content;
    std::int32_t a, b, c;
    double x;
    const char* next;
  } cases[] = {
      {"1 2 3 4.5\nnext\n", 1, 2, 3, 4.5, "next"},
      {"1 2\n3 4.5 extra\nnext\n", 1, 2, 3, 4.5, "next"},
      {"1,2,3,4.5\nnext\n", 1, 2, 3, 4.5, "next"},
      {"1 , 2 ,\n 3, 4e1\nnext\n", 1, 2, 3, 40.0, "next"},
      {",2,,4.5\nnext\n", -1, 2, -3, 4.5, "next"},
      {"1,,,\n4.5\nnext\n", 1, -2, -3, 4.5, "next"},
      {"1 2 / 3 4.5\nnext\n", 1, 2, -3, -4.0, "next"},
      {"/\nnext\n", -1, -2, -3, -4.0, "next"},
      {"3*7 1.5D0\nnext\n", 7, 7, 7, 1.5, "next"},
      {"2* 5 6\nnext\n", -1, -2, 5, 6.0, "next"},
      {"\n\n 1\t2\t3\t4\nnext\n", 1, 2, 3, 4.0, "next"},
      {"+1 -2 +3 -.5\nnext\n", 1, -2, 3, -0.5, "next"},
      {"\n,1 2 3 4\nnext\n", 1, 2, 3, 4.0, "next"},  // a comma after a blank first record separates
  };
  for (const auto& c : cases) {
    InputFile in = text_input(c.content);
    // Each variable starts with a different negative value, so an expected -2 or -4.0 in the table
    // means that this very variable was kept.
    std::int32_t a = -1, b = -2, d = -3;
    double x = -4.0;
    read_free(in,
              {FreeTarget::integer(&a), FreeTarget::integer(&b), FreeTarget::integer(&d),
               FreeTarget::real(&x)},
              kInputAt);
    EXPECT_EQ(c.a, a) << c.content;
    EXPECT_EQ(c.b, b) << c.content;
    EXPECT_EQ(c.c, d) << c.content;
    EXPECT_EQ(c.x, x) << c.content;
    EXPECT_EQ(c.next, in.take_record(kInputAt)) << c.content;
  }
}

// A list read a run at a time: a repeat count gives its items at once, a
// slash the rest, a null keeps the content; the items are those of the
// whole statement, and the next statement starts after its last record.
TEST(IntegerList, RunsAreTheStatementsItems) {
  // In "2 3*\n5 /" the eight items come as one value, three nulls, one value, and the last three
  // ended by the slash. The count of a thousand million must come back as a single run, not item
  // by item.
  wftest::TempDir dir;
  struct Case {
    const char* content;
    std::int64_t count;
    const char* want;  // each run: count x value, or count x - for kept
  } cases[] = {
      {"1 2 3\nnext\n", 3, "1x1 1x2 1x3"},
      {"4*7 2\nnext\n", 5, "4x7 1x2"},
      {"1000000000*1\nnext\n", 1000000000, "1000000000x1"},
      {"2 3*\n5 /\nnext\n", 8, "1x2 3x- 1x5 3x-"},
      {",,9\nnext\n", 3, "1x- 1x- 1x9"},
      {"1\n\n2,\n3\nnext\n", 3, "1x1 1x2 1x3"},
      {"5*8\nnext\n", 3, "3x8"},  // a repeat beyond the list: the rest unread
      {"\nnext\n", 0, ""},        // no items: one record passed over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    InputFile in = text_input(c.content);
    IntegerList list(in, c.count, kInputAt);
    std::string got;
    for (std::int64_t left = c.count; left > 0;) {
      std::int32_t value = -1;
      std::int64_t run = 0;
      // A run is never asked to be longer than what is left, so "5*8" for a list of three gives 3.
      const bool given = list.next_run(value, left, run);
      // A run of zero here would keep left from shrinking and the loop from ending, so the test
      // must stop at once.
      ASSERT_GE(run, 1);
      if (!given) {
        // A null run reports false and must not write to value.
        EXPECT_EQ(-1, value);
      }
      got += (got.empty() ? "" : " ") + std::to_string(run) + "x" +
             (given ? std::to_string(value) : std::string("-"));
      left -= run;
    }
    std::int32_t value = 0;
    std::int64_t run = 0;
    // Once all items are taken, another request gives false with a run of 0, which tells the end
    // apart from a null run, whose length is at least 1.
    EXPECT_FALSE(list.next_run(value, 5, run));
    EXPECT_EQ(0, run);
    // Moves the file past the statement's last record, also when part of a repeat count is unread.
    // With no items the loop above never runs, and this call alone passes over the one record.
    list.finish();
    EXPECT_EQ(c.want, got);
    EXPECT_EQ("next", in.take_record(kInputAt));
  }
}

// Two lists side by side, each on its own file, a run of at most the other's
// length at a time: what a comparison of two blocks' lists reads.
TEST(IntegerList, TwoListsSideBySide) {
  wftest::TempDir dir;
  InputFile a = text_input("3*1 2 2\n", "a");
  InputFile b = text_input("1 1 2*1 2\n", "b");
  IntegerList la(a, 5, kInputAt), lb(b, 5, kInputAt);
  std::vector<std::int32_t> seen_a, seen_b;
  std::int32_t va = 0, vb = 0;
  // The first list sets the pace: left_a is what remains of its current run and limits each run
  // asked of the second. At k = 2 one item of the first run is left, so 2*1 gives only one; the
  // other 1 comes at k = 3, beside the first list's 2.
  for (std::int64_t k = 0, left_a = 0, run = 0; k < 5; k += run, left_a -= run) {
    if (left_a == 0) la.next_run(va, 5 - k, left_a);
    lb.next_run(vb, left_a, run);
    for (std::int64_t i = 0; i < run; ++i) {
      seen_a.push_back(va);
      seen_b.push_back(vb);
    }
  }
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, 2, 2}), seen_a);
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, 1, 2}), seen_b);
}

// With no items nothing in the record is examined, so even an open quote does not draw the next
// record in.
TEST(ReadFree, ItemlessStatementPassesOverOneRecord) {
  wftest::TempDir dir;
  for (const char* first : {"", "   ", "1 2 3", "'open quote"}) {
    InputFile in = text_input(std::string(first) + "\nnext\n");
    read_free(in, {}, kInputAt);
    EXPECT_EQ("next", in.take_record(kInputAt)) << first;
  }
}

// The end of the file ends a record as a line feed does, so the 6 is read and not reported as
// missing.
TEST(ReadFree, LastRecordWithoutLineFeed) {
  wftest::TempDir dir;
  InputFile in = text_input("5\n6");
  std::int32_t a = 0, b = 0;
  read_free(in, {FreeTarget::integer(&a)}, kInputAt);
  read_free(in, {FreeTarget::integer(&b)}, kInputAt);
  EXPECT_EQ(5, a);
  EXPECT_EQ(6, b);
}

// Quoted digits are not a number, and 3000000000 is beyond a 32-bit integer. Blank records are
// skipped until the file ends, and an unclosed quote goes on looking in later records, so both end
// as end of file. In 'abc'def the text after the closing quote is reported before the item's type
// matters.
TEST(ReadFree, FailuresAreReports) {
  wftest::TempDir dir;
  struct Case {
    const char* content;
    bool real;
    const char* message;
  } cases[] = {
      {"1.5\n", false, "record 1: bad value \"1.5\" where an integer was expected"},
      {"five\n", false, "record 1: bad value \"five\" where an integer was expected"},
      {"3000000000\n", false, "bad value \"3000000000\" where an integer was expected"},
      {"'7'\n", false, "bad value \"7\" where an integer was expected"},
      {"1.0.0\n", true, "bad value \"1.0.0\" where a real number was expected"},
      {"\n\n", false, "file \"in.txt\": end of file after record 2, before all values"},
      {"'abc'def\n", true, "bad value \"'abc'd\" where a value separator"},
      {"0*5\n", false, "bad value \"0\" where a repeat count was expected"},
      {"'never closed\n", false, "end of file after record 1"},
      {"7\n", false, "end of file after record 1"},  // the second of two reads
  };
  for (const auto& c : cases) {
    const std::string report = report_of([&] {
      InputFile in = text_input(c.content);
      std::int32_t n;
      double x;
      const FreeTarget target = c.real ? FreeTarget::real(&x) : FreeTarget::integer(&n);
      read_free(in, &target, 1, kInputAt);
      // Reached only where the first read succeeds, as with "7", whose single record is then used
      // up.
      read_free(in, &target, 1, kInputAt);
    });
    // Every report must name the statement and the file first; the table holds only the part that
    // differs.
    EXPECT_THAT(report, ::testing::StartsWith("wfmerge: test:64: file \"in.txt\"")) << c.content;
    EXPECT_THAT(report, ::testing::HasSubstr(c.message)) << c.content;
  }
}

TEST(ReadFree, ItemlessStatementAtEndOfFile) {
  wftest::TempDir dir;
  EXPECT_EQ(
      "wfmerge: test:64: file \"in.txt\": end of file after record 1, before all values were "
      "read\n",
      report_of([] {
        InputFile in = text_input("only\n");
        // An itemless read still needs a record to pass over: this one takes the only record, and
        // the next meets the end of the file.
        read_free(in, {}, kInputAt);
        read_free(in, {}, kInputAt);
      }));
}

using namespace wfmerge;
using wftest::written_by;

constexpr Where kOutputAt{"test", 1};

// Each record starts with a blank, and a statement without items writes just a line feed. Texts
// follow one another with nothing between, and quotes inside them are written as they stand.
TEST(WriteFree, LayoutOfItems) {
  wftest::TempDir dir;
  const Text256 blank("");
  const Text256 name("b1.mat   ");
  struct Case {
    std::function<void(RecordSink&)> write;
    const char* expected;
  } cases[] = {
      {[](RecordSink& out) { write_free(out, {}, kOutputAt); }, "\n"},
      {[](RecordSink& out) {
         // An integer takes 11 columns, right-aligned, with a blank before it and another before
         // the text that follows. That is why two blanks stand before "blocks": one is added and
         // one belongs to the item.
         write_free(out, {"Merging ", 0, " blocks"}, kOutputAt);
       },
       " Merging            0  blocks\n"},
      {[&](RecordSink& out) {
         write_free(out, {"a", blank.trimmed(), "b"}, kOutputAt);
       },
       " ab\n"},
      {[&](RecordSink& out) {
         // The name is trimmed first, otherwise its trailing blanks would stand in the line before
         // " ncentres".
         write_free(out, {"block # ", 3, "file = ", name.trimmed(), " ncentres = ", 5}, kOutputAt);
       },
       " block #            3 file = b1.mat ncentres =            5\n"},
      {[](RecordSink& out) {
         // The smallest 32-bit integer fills all 11 columns, so the blank before it is the
         // separator and not padding. It is spelled as a difference because 2147483648 does not
         // fit an int before the minus is applied.
         write_free(out, {1, -2147483647 - 1}, kOutputAt);
       },
       "           1 -2147483648\n"},
      {[](RecordSink& out) { write_free(out, {"it's \"quoted\""}, kOutputAt); },
       " it's \"quoted\"\n"},
      {[&](RecordSink& out) { write_free(out, {blank.trimmed()}, kOutputAt); }, " \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, written_by(c.write));
}

}  // namespace
