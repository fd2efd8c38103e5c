// The RAO list as the DLL builds it shows every catalogue of the tests, and
// the catalogues at the reader's limits, as the Linux build shows them: the
// rows on record in catalogue_rows.expected, which the Linux unit tests
// hold the Linux build to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue_rows.h"

namespace rgl::test {
namespace {

// The repository is read through Wine's drive Z:, the Unix root.
TEST(CatalogueParity, EveryCatalogueAsTheLinuxBuildShowsIt)
{
    const std::filesystem::path root = std::filesystem::path("Z:" RGL_SOURCE_ROOT);
    std::ifstream in(root / "tests/win/catalogue_rows.expected", std::ios::binary);
    ASSERT_TRUE(in) << "the record of the rows, under " << root.string();
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(all_catalogue_rows(root), expected);
}

} // namespace
} // namespace rgl::test
