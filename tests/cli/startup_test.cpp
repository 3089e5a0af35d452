// lorimel-cli loads Qt (through its Qt formats module) only for what needs
// it: the library's formats, --version and --help start without it, and a
// missing or broken module stops only the toolkit formats, with one line.
#include "cli_support.h"

#include <cstring>

namespace clitest {
namespace {

using testsupport::TempDir;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Runs the program with the dynamic linker's file log on, and answers
// whether any Qt library was loaded.
struct Traced {
    Result run;
    bool loaded_qt = false;
};

Traced traced(const std::vector<std::string> &args, const fs::path &scratch) {
    const fs::path log = scratch / "ld-log";
    fs::create_directories(log);
    std::vector<std::string> env_text{"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (log / "ld").string()};
    // Settings of the same family that the tests themselves were started with are left out, so
    // that the two entries above are the only ones the linker finds.
    for (char **e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("LD_DEBUG", 0) != 0) env_text.emplace_back(*e);
    // The pointers are taken only once env_text has stopped growing, since a vector that grows may
    // move its strings and leave earlier pointers dangling.
    std::vector<char *> env;
    for (std::string &e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // The swap holds for the whole process, so nothing else may use the environment meanwhile. It
    // is undone before `env` and `env_text`, which own the memory behind it, go out of scope.
    char **saved = environ;
    environ = env.data();
    Traced t;
    t.run = cli(args, scratch);
    environ = saved;
    std::string text;
    // The linker adds the process number to the log's name, so a run can leave several files, and
    // all of them are searched as one text.
    for (const auto &e : fs::directory_iterator(log)) text += slurp(e.path().string());
    fs::remove_all(log);
    // The log has to mention a library that the C++ program needs in any case. Without this check
    // an empty log would pass for a start without Qt.
    EXPECT_TRUE(contains(text, "libstdc++")) << "the linker's log is missing";
    t.loaded_qt = contains(text, "libQt6");
    return t;
}

struct StartCase {
    const char *name;
    std::vector<std::string> args;  // {DIR} stands for the scratch folder
    bool needs_qt;
};

// GoogleTest finds this function through the namespace of its argument and prints the case's name
// in messages instead of the raw bytes of the struct.
void PrintTo(const StartCase &c, std::ostream *out) { *out << c.name; }

class Startup : public ::testing::TestWithParam<StartCase> {};

TEST_P(Startup, LoadsQtOnlyForToolkitFormats) {
    TempDir dir;
    write_ppm(dir.file("colour.ppm"), pattern(100, 90));
    // The inputs are made by runs that are not traced, so whatever gets loaded for making them
    // does not count in the result.
    ASSERT_EQ(cli({"convert", dir.file("colour.ppm"), dir.file("card.pgm")}, dir.path()).status, 0);
    ASSERT_EQ(cli({"convert", dir.file("card.pgm"), dir.file("card.wsq")}, dir.path()).status, 0);
    ASSERT_TRUE(magick_make(dir.file("colour.ppm"), dir.file("photo.png"), dir.path()));

    std::vector<std::string> args = GetParam().args;
    // Only a leading {DIR} is replaced, and 5 is its length: "{DIR}/card.pgm" becomes the folder's
    // path followed by "/card.pgm".
    for (std::string &a : args)
        if (a.rfind("{DIR}", 0) == 0) a = dir.path().string() + a.substr(5);
    const Traced t = traced(args, dir.path());
    EXPECT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.loaded_qt, GetParam().needs_qt);
}

// PgmAsTiffType needs Qt through --type although its output is named .dat, and InfoOfPng through
// its second file although the first is a WSQ. Batch is expected to load Qt even from PGM to WSQ,
// a conversion that the convert command does without it.
INSTANTIATE_TEST_SUITE_P(
    Commands, Startup,
    ::testing::Values(StartCase{"Version", {"--version"}, false}, StartCase{"Help", {"convert", "--help"}, false},
                      StartCase{"PgmToWsq", {"convert", "{DIR}/card.pgm", "{DIR}/out.wsq"}, false},
                      StartCase{"WsqToPgm", {"convert", "{DIR}/card.wsq", "{DIR}/out.pgm"}, false},
                      StartCase{"WsqToJp2", {"convert", "{DIR}/card.wsq", "{DIR}/out.jp2"}, false},
                      StartCase{"InfoOfWsq", {"info", "{DIR}/card.wsq"}, false},
                      StartCase{"PgmToPng", {"convert", "{DIR}/card.pgm", "{DIR}/out.png"}, true},
                      StartCase{"PngToWsq", {"convert", "{DIR}/photo.png", "{DIR}/out.wsq"}, true},
                      StartCase{"PgmAsTiffType", {"convert", "{DIR}/card.pgm", "{DIR}/out.dat", "--type", "3"}, true},
                      StartCase{"InfoOfPng", {"info", "{DIR}/card.wsq", "{DIR}/photo.png"}, true},
                      StartCase{"Batch", {"batch", "--from", "pgm", "--to", "wsq", "{DIR}", "{DIR}/batch"}, true}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// A copy of the program in a folder of its own finds no module beside it.
TEST(Startup, MissingOrBrokenModuleStopsOnlyToolkitFormats) {
    TempDir dir;
    fs::create_directory(dir.file("bin"));
    const std::string alone = dir.file("bin/lorimel-cli");
    fs::copy_file(LORIMEL_CLI, alone);
    write_ppm(dir.file("colour.ppm"), pattern(100, 90));
    ASSERT_EQ(cli({"convert", dir.file("colour.ppm"), dir.file("card.pgm")}, dir.path()).status, 0);
    ASSERT_EQ(cli({"convert", dir.file("card.pgm"), dir.file("card.wsq")}, dir.path()).status, 0);
    fs::copy_file(dir.file("card.pgm"), dir.file("card.bmp"));  // a name Qt reads

    const Result version = run_program({alone, "--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, cli({"--version"}, dir.path()).out);
    const Result wsq = run_program({alone, "convert", dir.file("card.pgm"), dir.file("alone.wsq")}, dir.path());
    EXPECT_EQ(wsq.status, 0) << wsq.err;
    EXPECT_EQ(slurp(dir.file("alone.wsq")), slurp(dir.file("card.wsq")));

    // The pass without a module has to come first, because the text file written in the second
    // pass stays in the folder.
    for (const char *module : {"", "not an ELF file"}) {
        if (*module != 0)
            testsupport::write_file(dir.file("bin/liblorimel-qtformats.so"),
                                    std::vector<unsigned char>(module, module + std::strlen(module)));
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{alone, "convert", dir.file("card.wsq"), dir.file("out.png")},
              std::vector<std::string>{alone, "info", dir.file("card.bmp")},
              std::vector<std::string>{alone, "batch", "--from", "pgm", "--to", "png", dir.path().string(),
                                       dir.file("batch")}}) {
            const Result r = run_program(args, dir.path());
            EXPECT_EQ(r.status, 1) << args[1] << " with module '" << module << "'";
            EXPECT_TRUE(contains(r.err, "lorimel-cli: cannot load the Qt formats module")) << r.err;
            EXPECT_TRUE(contains(r.err, "liblorimel-qtformats.so")) << r.err;
            // A single line break means one line of errors for the whole run, with nothing more
            // from the loader or for individual files.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(dir.file("out.png")));
            EXPECT_FALSE(fs::exists(dir.file("batch")));
        }
    }
}

}  // namespace
}  // namespace clitest
