/*
 * Checks how InfoDictionary::read treats files on disk: a JSON object keeps its entries, and other
 * input reads as an empty dictionary. Each test owns a TempFolder, writes its inputs there and
 * compares what string, value and empty answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "CoreTypes/InfoDictionary.hpp"
#include "TempFolder.hpp"

namespace norvane::CoreTypes {
namespace {

using norvane::testing::TempFolder;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed when the statement ends, before a
    // test reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(InfoDictionary, ReadsStringsAndAnswersNothingForOtherValues) {
    TempFolder folder;
    const auto file = folder.path() / "Info.json";
    writeFile(file, R"({"CFBundleShortVersionString": "2.1", "CFBundleVersion": 7, "Feed": "x/y"})");

    const auto info = InfoDictionary::read(file);
    EXPECT_EQ(info.string(InfoDictionary::shortVersionKey), "2.1");
    EXPECT_EQ(info.string(InfoDictionary::versionKey), std::nullopt) << "a number is not text";
    ASSERT_NE(info.value(InfoDictionary::versionKey), nullptr);
    EXPECT_EQ(info.string("Feed"), "x/y");
    EXPECT_EQ(info.string("Missing"), std::nullopt);
}

TEST(InfoDictionary, AnythingButAJsonObjectReadsAsEmpty) {
    TempFolder folder;
    const auto dir = folder.path();
    writeFile(dir / "array.json", "[1, 2]");
    writeFile(dir / "broken.json", "{\"CFBundleVersion\": ");
    // The filler alone is maximumBytes long, so key, quotes and braces push this valid JSON past
    // the limit.
    writeFile(dir / "large.json", "{\"k\": \"" + std::string(InfoDictionary::maximumBytes, 'a') + "\"}");
    ::mkfifo((dir / "fifo.json").c_str(), 0600);
    std::filesystem::create_directory(dir / "folder.json");

    // Nothing writes to the fifo, so a blocking open for reading would hang here.
    for (const char* name : {"missing.json", "array.json", "broken.json", "large.json",
                             "fifo.json", "folder.json"}) {
        const auto info = InfoDictionary::read(dir / name);
        EXPECT_TRUE(info.empty()) << name;
        EXPECT_EQ(info.string(InfoDictionary::versionKey), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace norvane::CoreTypes
