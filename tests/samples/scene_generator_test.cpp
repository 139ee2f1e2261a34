// Generated scenes: deterministic, their boxes inside the scene and apart, the
// person layouts inside their boxes, and the written set reading back as made.
#include "samples/scene_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "reference/test_files.h"
#include "samples/truth_csv.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Compares generated scenes with one another and with the files written from them. GenerateScene
// is called with equal and different seeds, and with zero people to get the bare background, so
// that the pixels people change can be found by comparison. A box covers x up to but not including
// x + width, and y likewise, which the tests rely on when they assign changed pixels to boxes. The
// option checks expect exact messages, and the written set is read back and matched against scenes
// generated again from the same seeds.
bool Inside(const Box& box, int x, int y) {
  return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

TEST(GenerateScene, SameArgumentsSameSceneOtherSeedOtherScene) {
  const GeneratedScene a = GenerateScene(11, 300, 260, 3, {1, 1.5});
  const GeneratedScene b = GenerateScene(11, 300, 260, 3, {1, 1.5});
  const GeneratedScene c = GenerateScene(12, 300, 260, 3, {1, 1.5});
  EXPECT_EQ(a.image.width, 300);
  EXPECT_EQ(a.image.height, 260);
  EXPECT_EQ(a.image.pixels, b.image.pixels);
  ASSERT_EQ(a.truth.size(), b.truth.size());
  for (std::size_t i = 0; i < a.truth.size(); ++i) {
    EXPECT_EQ(a.truth[i].x, b.truth[i].x);
    EXPECT_EQ(a.truth[i].y, b.truth[i].y);
  }
  // Only the pixels are compared for the other seed, because two seeds could by chance place
  // people alike.
  EXPECT_NE(a.image.pixels, c.image.pixels);
}

TEST(GenerateScene, BoxesLieInsideTheSceneApartAndAtTheGivenSizes) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const GeneratedScene scene = GenerateScene(seed, 640, 480, 6, {0.5, 1, 1.5});
    // Six people are asked for, but those who find no room are left out, so the test asks for only
    // three.
    EXPECT_GE(scene.truth.size(), 3u) << seed;
    for (std::size_t i = 0; i < scene.truth.size(); ++i) {
      const Box& box = scene.truth[i];
      // The sizes scale a box of 64 x 128: 0.5 gives 32 x 64 and 1.5 gives 96 x 192.
      EXPECT_TRUE((box.width == 32 && box.height == 64) || (box.width == 64 && box.height == 128) ||
                  (box.width == 96 && box.height == 192))
          << seed << " #" << i << ": " << box.width << " x " << box.height;
      EXPECT_GE(box.x, 0);
      EXPECT_GE(box.y, 0);
      EXPECT_LE(box.x + box.width, 640);
      EXPECT_LE(box.y + box.height, 480);
      // Looking only at earlier boxes checks each pair once. A result of 0 means no shared area;
      // boxes may still touch at their edges.
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_EQ(IntersectionOverUnion(box, scene.truth[j]), 0) << seed << " #" << i << j;
      }
    }
  }
}

// The background and the noise do not depend on the people, so the pixels that
// people change are exactly the drawn layouts.
TEST(GenerateScene, EveryLayoutLiesInsideItsBoxAndFillsMuchOfIt) {
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    // The same seed and scene size without people give the background and noise alone. If people
    // used up random numbers before the background was drawn, the two images would differ outside
    // the boxes too.
    const GeneratedScene empty = GenerateScene(seed, 400, 300, 0, {0.75, 1, 2});
    const GeneratedScene scene = GenerateScene(seed, 400, 300, 4, {0.75, 1, 2});
    EXPECT_TRUE(empty.truth.empty());
    ASSERT_FALSE(scene.truth.empty());
    std::vector<int> changed(scene.truth.size(), 0);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400; ++x) {
        // A drawn pixel that happens to equal the background counts as unchanged, so the counts
        // are lower bounds.
        if (scene.image.pixels[y * 400 + x] == empty.image.pixels[y * 400 + x]) continue;
        bool inBox = false;
        for (std::size_t i = 0; i < scene.truth.size(); ++i) {
          if (Inside(scene.truth[i], x, y)) {
            ++changed[i];
            inBox = true;
          }
        }
        EXPECT_TRUE(inBox) << seed << ": (" << x << ", " << y << ")";
      }
    }
    for (std::size_t i = 0; i < scene.truth.size(); ++i) {
      // A tenth of the box must change: for 64 x 128 = 8192 pixels that is 819.2, so at least 820.
      EXPECT_GT(changed[i], scene.truth[i].width * scene.truth[i].height * 0.1)
          << seed << " #" << i;
    }
  }
}

// A 64 x 128 scene has room for one box of that size and no second one. Size 2 needs 128 x 256,
// which exceeds 100 x 200 in both directions.
TEST(GenerateScene, PeopleWithoutRoomAreLeftOut) {
  EXPECT_EQ(GenerateScene(3, 64, 128, 5).truth.size(), 1u);
  EXPECT_TRUE(GenerateScene(3, 100, 200, 2, {2}).truth.empty());
}

TEST(CheckSceneSetOptions, NamesTheValueThatIsWrong) {
  // Starts from valid options and changes one field, so the message can only come from that field.
  // The first check, with no change, confirms that the starting options pass.
  const auto with = [](auto change) {
    SceneSetOptions options{.count = 2, .width = 640, .height = 480, .people = 3, .sizes = {1, 2}};
    change(options);
    return CheckSceneSetOptions(options).message();
  };
  EXPECT_EQ(with([](SceneSetOptions&) {}), "");
  EXPECT_EQ(with([](SceneSetOptions& o) { o.count = -1; }),
            "the scene count -1 is outside 0 ... 10000");
  EXPECT_EQ(with([](SceneSetOptions& o) { o.count = 10001; }),
            "the scene count 10001 is outside 0 ... 10000");
  // The scene limits are probed one step outside: 63 is just below the least width and 16385 just
  // above the greatest height.
  EXPECT_EQ(with([](SceneSetOptions& o) { o.width = 63; }),
            "a scene of 63 x 480 is outside 64 x 128 ... 16384 x 16384");
  EXPECT_EQ(with([](SceneSetOptions& o) { o.height = 16385; }),
            "a scene of 640 x 16385 is outside 64 x 128 ... 16384 x 16384");
  EXPECT_EQ(with([](SceneSetOptions& o) { o.people = -2; }),
            "the people per scene -2 are outside 0 ... 1000");
  EXPECT_EQ(with([](SceneSetOptions& o) { o.sizes.clear(); }), "no person size is given");
  // The bad size comes second, so a check that looked only at the first entry would miss it.
  EXPECT_EQ(with([](SceneSetOptions& o) {
              o.sizes = {1, 0};
            }),
            "the person size 0 is not a positive number");
  // A NaN compares false with any number, so a test for "less than or equal to 0" alone would let
  // it through.
  EXPECT_EQ(with([](SceneSetOptions& o) { o.sizes = {std::nan("")}; }),
            "the person size nan is not a positive number");
  // Size 4 is too tall though not too wide: 512 exceeds 480, while 256 fits in 640.
  EXPECT_EQ(with([](SceneSetOptions& o) { o.sizes = {4}; }),
            "the person size 4 gives a box of 256 x 512, which is empty or larger than the 640 x "
            "480 scene");
  // The box sides here are far beyond the range of an int, so they have to be checked and printed
  // as floating-point values.
  EXPECT_EQ(with([](SceneSetOptions& o) { o.sizes = {1e300}; }),
            "the person size 1e+300 gives a box of 6.4e+301 x 1.28e+302, which is empty or larger "
            "than the 640 x 480 scene");
  EXPECT_EQ(with([](SceneSetOptions& o) { o.sizes = {0.001}; }),
            "the person size 0.001 gives a box of 0 x 0, which is empty or larger than the 640 x "
            "480 scene");
}

class WrittenScenes : public ::testing::Test {
 protected:
  const TemporaryDirectory temp_{"scenes"};
  const fs::path dir_ = temp_.path();
};

TEST_F(WrittenScenes, ReadBackAsGenerated) {
  const SceneSetOptions options{
      .count = 3, .width = 200, .height = 150, .people = 2, .sizes = {1}, .seed = 9};
  ASSERT_EQ(WriteScenes(dir_ / "set", options).message(), "");
  std::vector<TruthBox> truth;
  ASSERT_EQ(ReadTruthCsv(dir_ / "set" / "truth.csv", truth).message(), "");
  // Counts truth rows across the scenes, since truth.csv lists the boxes of scene 0 first, then
  // those of scene 1, in the order they were generated.
  std::size_t next = 0;
  for (int i = 0; i < options.count; ++i) {
    // No sizes are passed, so the match depends on the default being equivalent to the {1} in the
    // options.
    const GeneratedScene expected = GenerateScene(SceneSeed(9, i), 200, 150, 2);
    GrayImage image;
    ASSERT_EQ(ReadGrayImage(dir_ / "set" / SceneFileName(i), image).message(), "");
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 150);
    EXPECT_EQ(image.pixels, expected.image.pixels) << i;
    for (const Box& box : expected.truth) {
      // Must stop the test here, as the next lines index the vector with this value.
      ASSERT_LT(next, truth.size());
      EXPECT_EQ(truth[next].scene, SceneFileName(i));
      EXPECT_EQ(truth[next].box.x, box.x);
      EXPECT_EQ(truth[next].box.y, box.y);
      EXPECT_EQ(truth[next].box.width, box.width);
      ++next;
    }
  }
  // The loop would not notice extra rows at the end of the file; this does.
  EXPECT_EQ(next, truth.size());
  EXPECT_EQ(SceneFileName(0), "scene_0000.pgm");
  EXPECT_NE(SceneSeed(9, 0), SceneSeed(9, 1));
  EXPECT_EQ(FilesUnder(dir_ / "set").size(), 4u);  // nothing but the scenes and truth.csv
}

TEST_F(WrittenScenes, FailureNamesTheFile) {
  WriteFile(dir_ / "plain", "a file, not a directory");
  const std::string error = WriteScenes(dir_ / "plain" / "set", SceneSetOptions{}).message();
  // rfind with position 0 tests for a prefix, which leaves the system's reason after the colon
  // open.
  EXPECT_EQ(error.rfind("cannot create " + (dir_ / "plain" / "set").string() + ": ", 0), 0u)
      << error;

  EXPECT_EQ(WriteScenes(dir_ / "bad", SceneSetOptions{.people = -1}).message(),
            "the people per scene -1 are outside 0 ... 1000");
  // The options are checked before anything is created, so a refused call leaves no directory
  // behind.
  EXPECT_FALSE(fs::exists(dir_ / "bad"));

  // A directory of that name lets the set directory be used but makes opening the truth file for
  // writing fail.
  fs::create_directories(dir_ / "set" / "truth.csv");  // in the way of the truth file
  EXPECT_EQ(WriteScenes(dir_ / "set", SceneSetOptions{}).message(),
            "cannot write " + (dir_ / "set" / "truth.csv").string() + ": Is a directory");
}

}  // namespace

}  // namespace trainer
