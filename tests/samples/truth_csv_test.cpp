// The true-box CSV: what it accepts, and the exact message for each malformed file.
#include "samples/truth_csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

class TruthCsv : public ::testing::Test {
 protected:
  const TemporaryDirectory temp_{"truth_csv"};
  const fs::path dir_ = temp_.path();
  const fs::path path_ = dir_ / "truth.csv";
};

TEST_F(TruthCsv, ReadsBoxesInFileOrder) {
  WriteFile(path_,
            "scene,x,y,width,height\r\n"
            "scene_0000.pgm,96,40,64,128\r\n"
            "b.png,0,0.5,1e2,12.25\n"
            "scene_0000.pgm,1,2,3,4");  // the last line end may be missing
  std::vector<TruthBox> boxes;
  ASSERT_EQ(ReadTruthCsv(path_, boxes).message(), "");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].scene, "scene_0000.pgm");
  EXPECT_EQ(boxes[1].scene, "b.png");
  EXPECT_EQ(boxes[2].scene, "scene_0000.pgm");
  const Box expected[] = {{96, 40, 64, 128}, {0, 0.5, 100, 12.25}, {1, 2, 3, 4}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes[i].box.x, expected[i].x) << i;
    EXPECT_EQ(boxes[i].box.y, expected[i].y) << i;
    EXPECT_EQ(boxes[i].box.width, expected[i].width) << i;
    EXPECT_EQ(boxes[i].box.height, expected[i].height) << i;
  }

  WriteFile(path_, "scene,x,y,width,height\n");
  ASSERT_EQ(ReadTruthCsv(path_, boxes).message(), "");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TruthCsv, WhatIsFormattedReadsBackExactly) {
  const std::vector<TruthBox> written = {{"scene_0001.pgm", {0.1, 3, 64, 128}},
                                         {"x.pgm", {1.0 / 3, 2e-7, 96, 192.5}},
                                         {"d/\"a,b\"\r\n.pgm", {1, 2, 3, 4}}};
  EXPECT_EQ(FormatTruthCsv({written[0]}), "scene,x,y,width,height\nscene_0001.pgm,0.1,3,64,128\n");
  WriteFile(path_, FormatTruthCsv(written));
  std::vector<TruthBox> read;
  ASSERT_EQ(ReadTruthCsv(path_, read).message(), "");
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].scene, written[i].scene);
    EXPECT_EQ(read[i].box.x, written[i].box.x);
    EXPECT_EQ(read[i].box.y, written[i].box.y);
    EXPECT_EQ(read[i].box.width, written[i].box.width);
    EXPECT_EQ(read[i].box.height, written[i].box.height);
  }
}

// The scene column as the detections CSV writes it: the path as given, quoted
// when it holds a comma, a quote or a line end, a quote inside doubled.
TEST_F(TruthCsv, ReadsScenePathsQuotedAsTheDetectionsAreAndSkipsAUtf8Mark) {
  WriteFile(path_,
            "\xEF\xBB\xBF\"scene\",x,y,width,height\n"
            "scenes/a.pgm,1,2,3,4\n"
            "\"s,1/\"\"b\"\".pgm\",5,6,7,8\r\n"
            "\"two\nlines.pgm\",1,1,1,1\n"
            "\"\"\"\",\"9\",1,1,1\n"
            "a\"b.pgm,2,2,2,2");
  std::vector<TruthBox> boxes;
  std::vector<int> lines;
  ASSERT_EQ(ReadTruthCsv(path_, boxes, lines).message(), "");
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].scene, "scenes/a.pgm");
  EXPECT_EQ(boxes[1].scene, "s,1/\"b\".pgm");
  EXPECT_EQ(boxes[1].box.height, 8);
  EXPECT_EQ(boxes[2].scene, "two\nlines.pgm");
  EXPECT_EQ(boxes[3].scene, "\"");
  EXPECT_EQ(boxes[3].box.x, 9);
  EXPECT_EQ(boxes[4].scene, "a\"b.pgm");  // a quote inside an unquoted field is a quote
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 6, 7}));
}

TEST_F(TruthCsv, NamesFileLineAndFaultOfEachMalformedFile) {
  const std::string header = "scene,x,y,width,height\n";
  struct Case {
    std::string content;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {"", ": the file is empty; its first line must be scene,x,y,width,height"},
      {"scene,x,y,w,h\na.pgm,1,2,3,4\n", " line 1: the header must be scene,x,y,width,height"},
      {"a.pgm,1,2,3,4\n", " line 1: the header must be scene,x,y,width,height"},
      {header + "a.pgm,1,2,3\n", " line 2: 4 fields where scene,x,y,width,height are 5"},
      {header + "a.pgm,1,2,3,4\na.pgm,1,2,3,4,5\n",
       " line 3: 6 fields where scene,x,y,width,height are 5"},
      {header + "a.pgm,1,2,3,4\n\n",
       " line 3: an empty line; every line after the header is one box"},
      {header + ",1,2,3,4\n", " line 2: the scene is empty"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + header, " line 1: the header must be scene,x,y,width,height"},
      {"\xFF\xFEs\0c\0",
       " line 1: the header must be scene,x,y,width,height; the file starts "
       "with a UTF-16 byte order mark, and only UTF-8 is read"},
      {header + "\"a.pgm,1,2,3,4\n", " line 2: a quoted field is not closed"},
      {header + "\"a\"b.pgm,1,2,3,4\n",
       " line 2: a quoted field is followed by 'b' where a comma or the line's end belongs"},
      {header + "\"a\nb.pgm\",1,2,3,4\n\"c.pgm\",1,2,3\n",
       " line 4: 4 fields where scene,x,y,width,height are 5"},
      {header + "a.pgm,x1,2,3,4\n", " line 2: x 'x1' is not a number"},
      {header + "a.pgm,1, 2,3,4\n", " line 2: y ' 2' is not a number"},
      {header + "a.pgm,1,2,3.5.1,4\n", " line 2: width '3.5.1' is not a number"},
      {header + "a.pgm,1,2,nan,4\n", " line 2: width 'nan' is not a number"},
      {header + "a.pgm,1,2,3,inf\n", " line 2: height 'inf' is not a number"},
      {header + "a.pgm,1,2,3,\n", " line 2: height '' is not a number"},
      {header + "a.pgm,-1,2,3,4\n", " line 2: x -1 is negative"},
      {header + "a.pgm,1,-0.5,3,4\n", " line 2: y -0.5 is negative"},
      {header + "a.pgm,1,2,0,4\n", " line 2: width 0 is not positive"},
      {header + "a.pgm,1,2,3,-4\n", " line 2: height -4 is not positive"},
  };
  for (const Case& c : cases) {
    WriteFile(path_, c.content);
    std::vector<TruthBox> boxes = {{"left over", {}}};
    EXPECT_EQ(ReadTruthCsv(path_, boxes).message(), path_.string() + c.message) << c.content;
    EXPECT_TRUE(boxes.empty()) << c.content;
  }
}

TEST_F(TruthCsv, NamesAFileThatCannotBeOpened) {
  std::vector<TruthBox> boxes;
  EXPECT_EQ(ReadTruthCsv(dir_ / "absent.csv", boxes).message(),
            "cannot open " + (dir_ / "absent.csv").string() + ": No such file or directory");
}

}  // namespace

}  // namespace trainer
