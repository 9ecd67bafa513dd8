// Where the program finds its help page: beside it in the build, in the data folder once
// installed, on real folders laid out as the build and an install lay them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"

TEST(Files, TheHelpPageIsFoundBesideTheProgramElseInItsDataFolder) {
    char pattern[] = "/tmp/sonovert-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = std::string(pattern) + "/";
    const std::string bin = root + "bin/", beside = bin + "help/Introduction.htm",
                      installed = root + "share/sonovert/help/Introduction.htm";
    struct Case {
        const char* what;
        bool besideExists, installedExists;
        std::string found;
    };
    const Case cases[] = {
        {"beside the program", true, false, beside},
        {"in the data folder", false, true, bin + "../share/sonovert/help/Introduction.htm"},
        {"in both: beside wins", true, true, beside},
        {"nowhere: beside, where the build puts it", false, false, beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root + "bin");
        std::filesystem::remove_all(root + "share");
        std::filesystem::create_directories(bin);
        for (auto [exists, page] : {std::pair{c.besideExists, beside}, std::pair{c.installedExists, installed}}) {
            if (!exists) continue;
            std::filesystem::create_directories(std::filesystem::path(page).parent_path());
            std::ofstream(page) << "<title>help</title>";
        }
        EXPECT_EQ(HelpPagePath(bin.c_str(), "sonovert", "Introduction.htm").str(), c.found);
    }
    std::filesystem::remove_all(root);
}
