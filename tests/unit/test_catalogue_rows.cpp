// The Linux build shows every catalogue as on record in
// tests/win/catalogue_rows.expected, which the Windows tests hold the
// DLL's list to. RGL_UPDATE_CATALOGUE_ROWS=1 rewrites the record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../win/catalogue_rows.h"

namespace rgl::test {
namespace {

TEST(CatalogueRows, EveryCatalogueAsOnRecord)
{
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path record = root / "tests/win/catalogue_rows.expected";
    const std::string rows = all_catalogue_rows(root);
    if (std::getenv("RGL_UPDATE_CATALOGUE_ROWS")) std::ofstream(record, std::ios::binary) << rows;
    std::ifstream in(record, std::ios::binary);
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rows, expected);
}

} // namespace
} // namespace rgl::test
