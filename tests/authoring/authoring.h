// tests/authoring/authoring.h - helpers of the authoring tests: running the
// tools, files, and reading an article the way the reader decodes it.
#ifndef PAGINOR_TESTS_AUTHORING_H
#define PAGINOR_TESTS_AUTHORING_H
#include <string>
#include <vector>

extern const std::string mkzin;          // build/tools/mkzin/mkzin

std::string temp_dir(const char *what);
// Runs a shell command; its exit code, its output (both streams) in *out.
int run(const std::string &cmd, std::string *out = nullptr);
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
std::string quote(const std::string &s);

// An article's visible text as the reader draws it, in UTF-8: tags left
// out, entities as their characters, normal text through the article's
// code page (Windows-1252, or the Polish code page its CHARSET names, with
// the reader's Polish letter codes), preformatted text through its own
// code page. Lines end where the markup breaks them (BR, P, HR, pictures,
// preformatted lines).
std::vector<std::string> article_lines(const std::string &markup);

#endif
