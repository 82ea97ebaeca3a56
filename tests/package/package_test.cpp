// tests/package/package_test.cpp - the Debian package made from this
// build: lintian reports no error; installed (with apt when the test runs
// as root, else unpacked into a scratch root), an ordinary user opens the
// demo and an issue built with the installed mkzin, makes a bookmark,
// switches the window mode and saves an article; a second start finds them;
// the installed files are unchanged by the runs and nothing was written in
// the user's home outside the XDG folders and Paginor/; removing the
// package leaves only the user's own files.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string shell_out(const std::string &cmd, const std::string &log)
{
    remove(log.c_str());
    run_command({ "sh", "-c", cmd }, "", log, 120000);
    return read_file(log);
}

// The files under `folder`, relative to it, sorted.
std::vector<std::string> files_under(const std::string &folder, const std::string &log)
{
    std::string text = shell_out("cd '" + folder + "' 2>/dev/null && find . ! -type d | LC_ALL=C sort", log);
    std::vector<std::string> files;
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        files.push_back(line.compare(0, 2, "./") == 0 ? line.substr(2) : line);
        line.clear();
    }
    return files;
}

class Package : public ::testing::Test {
protected:
    std::string work, deb, root, home, run_dir;
    bool with_apt = false;
    uid_t uid = getuid();
    gid_t gid = getgid();
    xserver xs;

    void SetUp() override
    {
        xs.number = -1;
        xs.pid = -1;
        xs.dpy = NULL;
        xs.wm_pid = -1;
        xs.wm_home[0] = 0;
        char d[] = "/tmp/paginor-package-XXXXXX";
        ASSERT_TRUE(mkdtemp(d));
        work = d;
        chmod(work.c_str(), 0755);
        home = work + "/home";
        run_dir = work + "/run";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(run_dir.c_str(), 0700), 0);
        // As root: an ordinary user runs the reader (nobody, a home of its own).
        if (getuid() == 0) {
            struct passwd *pw = getpwnam("nobody");
            ASSERT_NE(pw, nullptr);
            uid = pw->pw_uid;
            gid = pw->pw_gid;
            ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
            ASSERT_EQ(chown(run_dir.c_str(), uid, gid), 0);
        }
    }
    void TearDown() override
    {
        stop_xserver(&xs);
        if (with_apt)
            run_command({ "apt-get", "remove", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "paginor" }, "", work + "/remove.log", 120000);
        run_command({ "rm", "-rf", work });
    }
    // Runs `argv` as the ordinary user, with only HOME, the runtime folder
    // and the display set; returns its pid.
    pid_t start_as_user(std::vector<std::string> argv, bool display = true)
    {
        fflush(NULL);
        pid_t pid = fork();
        if (pid == 0) {
            if (getuid() == 0 && (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(125);
            if (chdir(home.c_str()) != 0)
                _exit(126);
            clearenv();
            setenv("HOME", home.c_str(), 1);
            setenv("PATH", (root + "/usr/bin:/usr/bin:/bin").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("LANG", "C.UTF-8", 1);
            if (display)
                setenv("DISPLAY", xs.name, 1);
            std::vector<char *> args;
            for (std::string &a : argv)
                args.push_back(&a[0]);
            args.push_back(NULL);
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid;
    }
    int wait_exit(pid_t pid, int timeout_ms)
    {
        int status = -1;
        if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms, 20)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return status;
    }
    void with(unsigned long modifier, unsigned long keysym)
    {
        key_down(&xs, modifier);
        key_tap(&xs, keysym);
        key_up(&xs, modifier);
    }
    // Esc until the reader ends (the outro picture takes one); its status.
    int quit(pid_t pid)
    {
        int status = -1;
        for (int i = 0; i < 30; i++) {
            key_tap(&xs, XK_Escape);
            if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 300, 20))
                return status;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // Starts the installed reader on `args` and waits until its window
    // titled for `issue` is there; then taps through the intro picture.
    pid_t open(const std::vector<std::string> &args, const std::string &issue)
    {
        std::vector<std::string> argv = { root + "/usr/bin/paginor" };
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = start_as_user(argv);
        client_window c;
        EXPECT_TRUE(wait_until([&] { return find_client(&xs, "Paginor - " + issue, &c); }, 10000))
            << "no reader window for " << issue;
        sleep_ms(1500);
        key_tap(&xs, XK_x);   // past the intro picture
        sleep_ms(700);
        return pid;
    }
};

TEST_F(Package, MadeCheckedInstalledRunByAUserAndRemoved)
{
    // Made from this build, named paginor_<version>_<arch>.deb.
    std::string pkg = work + "/pkg";
    ASSERT_EQ(run_command({ "cpack", "-G", "DEB", "-B", pkg }, PAGINOR_BINARY_DIR, work + "/cpack.log", 180000), 0)
        << read_file(work + "/cpack.log");
    std::string arch = shell_out("dpkg --print-architecture | tr -d '\\n'", work + "/arch.log");
    deb = pkg + "/paginor_2.0.0_" + arch + ".deb";
    ASSERT_TRUE(file_exists(deb)) << shell_out("ls '" + pkg + "'", work + "/ls.log");
    std::string control = shell_out("dpkg-deb -f '" + deb + "' Depends", work + "/control.log");
    EXPECT_NE(control.find("liballegro4.4"), std::string::npos) << "no library dependencies: " << control;
    std::string contents = shell_out("dpkg-deb -c '" + deb + "'", work + "/contents.log");
    for (const char *f : { "./usr/bin/paginor", "./usr/bin/mkzin", "./usr/share/paginor/demo.zin",
                           "./usr/share/paginor/SKINS/50deroz.skn", "./usr/share/man/man1/paginor.1.gz",
                           "./usr/share/man/man1/mkzin.1.gz", "./usr/share/applications/paginor.desktop",
                           "./usr/share/mime/packages/paginor-zin.xml", "./usr/share/doc/paginor/copyright",
                           "./usr/share/locale/pl/LC_MESSAGES/paginor.mo", "./usr/share/paginor/FONTS/DejaVuSans.ttf" })
        EXPECT_TRUE(contents.find(std::string(f) + "\n") != std::string::npos
                    || contents.find(std::string(f) + " -> ") != std::string::npos)
            << f << " is not in the package";
    EXPECT_EQ(contents.find("/mime/mime.cache"), std::string::npos) << "a database cache in the package";
    std::string lint = shell_out("lintian --tag-display-limit 0 '" + deb + "' 2>&1", work + "/lintian.log");
    EXPECT_EQ(lint.find("\nE: "), std::string::npos) << lint;
    EXPECT_NE(lint.rfind("E: ", 0), 0u) << lint;

    // Installed: with apt as root, where no other paginor is installed;
    // else unpacked into a scratch root.
    std::string installed = shell_out("dpkg-query -W -f='${Status}' paginor 2>/dev/null", work + "/status.log");
    with_apt = getuid() == 0 && installed.find("installed") == std::string::npos;
    if (with_apt) {
        ASSERT_EQ(run_command({ "apt-get", "install", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=300", deb }, "",
                              work + "/install.log", 180000), 0) << read_file(work + "/install.log");
        root = "";
        // The system's triggers registered the file type and the entry.
        EXPECT_NE(read_file("/usr/share/mime/globs2").find("*.zin"), std::string::npos);
        EXPECT_NE(read_file("/usr/share/applications/mimeinfo.cache").find("paginor.desktop"), std::string::npos);
    } else {
        root = work + "/root";
        ASSERT_EQ(run_command({ "dpkg-deb", "-x", deb, root }), 0);
    }
    std::string listing_cmd = "cd '" + root + "/usr' && find bin/paginor bin/mkzin lib/paginor share/paginor "
                              "share/man/man1/paginor.1.gz -printf '%p %y %s %T@\\n' | LC_ALL=C sort";
    std::string before = shell_out(listing_cmd, work + "/before.log");
    ASSERT_NE(before.find("bin/paginor f"), std::string::npos) << before;

    // mkzin from the package builds an issue.
    std::string issue = home + "/issue";
    ASSERT_EQ(mkdir(issue.c_str(), 0755), 0);
    // Longer than a screen, so that Down moves it and the place is worth keeping.
    std::string page = "<h1>Packaged</h1><p>An issue built by the installed mkzin.</p>";
    for (int i = 0; i < 60; i++)
        page += "<p>Line " + std::to_string(i) + " of the packaged issue.</p>";
    ASSERT_TRUE(write_file(issue + "/index.htm", page));
    chown(issue.c_str(), uid, gid);
    chown((issue + "/index.htm").c_str(), uid, gid);
    pid_t mk = start_as_user({ root + "/usr/bin/mkzin", "-i", "pkg", "-o", home + "/my.zin", issue }, false);
    ASSERT_EQ(wait_exit(mk, 60000), 0) << "the installed mkzin did not build the issue";

    ASSERT_TRUE(start_xserver(&xs, 24));
    std::vector<std::string> home_before = files_under(home, work + "/home0.log");
    // First start: the demo (no issue named); a bookmark, the window mode,
    // a saved article.
    pid_t pid = open({}, "demo.zin");
    with(XK_Control_L, XK_d);
    EXPECT_TRUE(wait_until([&] { return file_exists(home + "/.local/state/paginor/bookmarks.cfg"); }, 5000))
        << "no bookmark kept";
    key_tap(&xs, XK_F11);
    sleep_ms(500);
    with(XK_Control_L, XK_s);
    EXPECT_TRUE(wait_until([&] { return file_exists(home + "/Paginor/index.htm.txt"); }, 5000)) << "no article saved";
    int status = quit(pid);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(read_file(home + "/.config/paginor/screen.cfg").find("mode = window"), std::string::npos);

    // Second start, on the issue mkzin built: the settings and the places
    // are still there and the reader reads on.
    pid = open({ home + "/my.zin" }, "my.zin");
    key_tap(&xs, XK_Down);
    sleep_ms(300);
    status = quit(pid);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string marks = read_file(home + "/.local/state/paginor/bookmarks.cfg");
    EXPECT_NE(marks.find("\nmark "), std::string::npos) << marks;
    EXPECT_NE(marks.find(" pkg\n"), std::string::npos) << "the second issue's place is not kept:\n" << marks;

    // Nothing installed changed; nothing in the home but the XDG folders,
    // Paginor/ and what was there; nothing left in the runtime folder.
    EXPECT_EQ(shell_out(listing_cmd, work + "/after.log"), before) << "the runs changed the installed files";
    for (const std::string &f : files_under(home, work + "/home1.log")) {
        bool own = f.rfind(".config/paginor/", 0) == 0 || f.rfind(".local/state/paginor/", 0) == 0
            || f.rfind("Paginor/", 0) == 0;
        bool was = false;
        for (const std::string &b : home_before)
            was = was || b == f;
        EXPECT_TRUE(own || was) << f << " was written into the home";
    }
    EXPECT_TRUE(files_under(run_dir, work + "/run.log").empty());

    // Removed: the program and its shared files go, the user's files stay.
    if (with_apt) {
        ASSERT_EQ(run_command({ "apt-get", "remove", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "paginor" }, "", work + "/remove.log", 120000), 0)
            << read_file(work + "/remove.log");
        with_apt = false;
        EXPECT_FALSE(file_exists("/usr/bin/paginor"));
        EXPECT_FALSE(file_exists("/usr/share/paginor"));
        EXPECT_FALSE(file_exists("/usr/share/applications/paginor.desktop"));
    }
    EXPECT_TRUE(file_exists(home + "/.local/state/paginor/bookmarks.cfg"));
    EXPECT_TRUE(file_exists(home + "/Paginor/index.htm.txt"));
}

}  // namespace
