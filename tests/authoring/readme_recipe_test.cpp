// The README's "Making an issue" recipe, followed literally: its commands
// are read from the README itself and run with a home folder holding a
// real site (the powermanga manual, pages in two folders and pictures) in
// ~/site and real photographs (mate-backgrounds, JPEGs and PNGs) in
// ~/photos, `mkzin` being the build's. The issue it makes is unpacked, and
// from its index every page and every photo can be reached.
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include "authoring.h"

namespace {

// The commands of the recipe: the indented lines of the first block after
// "Start from a folder of web pages", without their comments.
std::vector<std::string> recipe_commands(const std::string &readme)
{
    std::vector<std::string> cmds;
    size_t at = readme.find("## Making an issue");
    at = readme.find("Start from a folder of web pages", at);
    if (at == std::string::npos)
        return cmds;
    at = readme.find("\n    ", at);
    std::istringstream in(readme.substr(at + 1));
    std::string line;
    while (std::getline(in, line) && line.rfind("    ", 0) == 0) {
        std::string cmd = line.substr(4);
        size_t comment = cmd.find("  #");
        if (comment != std::string::npos)
            cmd.erase(comment);
        while (!cmd.empty() && cmd.back() == ' ')
            cmd.pop_back();
        cmds.push_back(cmd);
    }
    return cmds;
}

std::vector<std::string> matches(const std::string &s, const char *pattern)
{
    std::vector<std::string> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

TEST(ReadmeRecipe, FollowedLiterallyEveryPageAndEveryPhotoCanBeReachedFromTheIndex)
{
    std::string readme = read_file(std::string(PAGINOR_SOURCE_DIR) + "/README.md");
    std::vector<std::string> cmds = recipe_commands(readme);
    ASSERT_GE(cmds.size(), 3u) << "no recipe found in README.md";
    std::string home = temp_dir("readme_recipe"), out;
    ASSERT_EQ(run("mkdir -p " + quote(home + "/bin") + " " + quote(home + "/photos") + " && cp -r "
                  "/usr/share/doc/powermanga-data/html/powermanga_fr " + quote(home + "/site")), 0);
    // `mkzin` on PATH: the build's, as an installed one would be found.
    write_file(home + "/bin/mkzin", "#!/bin/sh\nexec " + quote(mkzin) + " \"$@\"\n");
    ASSERT_EQ(run("chmod +x " + quote(home + "/bin/mkzin")), 0);
    for (const char *p : { "nature/Aqua.jpg", "nature/Dune.jpg", "nature/LadyBird.jpg", "abstract/Elephants.jpg",
                           "abstract/Spring.png", "abstract/Flow.png" })
        ASSERT_EQ(run("cp /usr/share/backgrounds/mate/" + std::string(p) + " " + quote(home + "/photos/")), 0);
    std::string log;
    int ran = 0;
    for (auto &cmd : cmds) {
        // The preview opens the reader and waits for the author: not run here.
        if (cmd.rfind("mkzin preview", 0) == 0)
            continue;
        int rc = run("cd " + quote(home) + " && HOME=" + quote(home) + " PATH=" + quote(home + "/bin") +
                     ":$PATH sh -c " + quote(cmd), &out);
        log += "$ " + cmd + "\n" + out;
        ASSERT_EQ(rc, 0) << log;
        ran++;
    }
    ASSERT_GE(ran, 3);
    // The issue the recipe built, object by object.
    std::string zin = home + "/myzine1.zin", unpacked = home + "/unpacked";
    ASSERT_EQ(run(mkzin + " unpack " + quote(zin) + " " + quote(unpacked), &out), 0) << out;
    std::set<std::string> articles, shown;
    std::vector<std::string> todo = { "index.htm" };
    while (!todo.empty()) {
        std::string a = todo.back();
        todo.pop_back();
        if (!articles.insert(a).second)
            continue;
        std::string m = read_file(unpacked + "/" + a);
        ASSERT_FALSE(m.empty()) << a << " is linked but not in the issue";
        // A link to a place ("a.htm#x", "#x") reaches its article.
        for (auto &l : matches(m, "<A HREF=\"([^\"]*)\">"))
            if (l[0] != '#')
                todo.push_back(l.substr(0, l.find('#')));
        for (auto &p : matches(m, "<IMG SRC=\"([^\"]*)\">"))
            shown.insert(p);
    }
    // What the import made of each page and each photo, from its report.
    std::map<std::string, std::string> made;
    for (auto &line : matches(log, "\n(/[^\n]* -> [^ \n]+) \\("))
        made[line.substr(0, line.find(" -> "))] = line.substr(line.find(" -> ") + 4);
    std::string pages;
    ASSERT_EQ(run("cd " + quote(home + "/site") + " && find . -name '*.html' | sort", &pages), 0);
    int page_count = 0;
    std::istringstream pl(pages);
    for (std::string p; std::getline(pl, p);) {
        std::string src = home + "/site/" + p.substr(2);
        ASSERT_EQ(made.count(src), 1u) << src << " was not imported\n" << log;
        EXPECT_EQ(articles.count(made[src]), 1u) << src << " (" << made[src] << ") cannot be reached from the index";
        page_count++;
    }
    EXPECT_GT(page_count, 30);
    std::string photos;
    ASSERT_EQ(run("ls " + quote(home + "/photos"), &photos), 0);
    int photo_count = 0;
    std::istringstream ph(photos);
    for (std::string p; std::getline(ph, p);) {
        std::string src = home + "/photos/" + p;
        ASSERT_EQ(made.count(src), 1u) << src << " was not imported\n" << log;
        EXPECT_EQ(shown.count(made[src]), 1u) << src << " (" << made[src] << ") is shown by no article reached";
        photo_count++;
    }
    EXPECT_EQ(photo_count, 6);
    run("rm -rf " + quote(home), &out);
}

}  // namespace
