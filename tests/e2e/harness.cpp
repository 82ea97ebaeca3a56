// tests/e2e/harness.cpp - the private X server, runtime tree, reader process,
// XTest input and screen capture behind the end-to-end tests.
#include "harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#ifndef PAGINOR_APP_DIR
#error "PAGINOR_APP_DIR must name the built runtime tree"
#endif
#ifndef PAGINOR_MKZIN
#error "PAGINOR_MKZIN must name the issue tool"
#endif

// Runs a program as a separate process, usually on an Xvfb display, and observes it from outside:
// by root window pixels, window properties, exit status and the files it leaves. start_xserver
// comes first in a test with a screen, since the connection it stores serves the later input,
// grabbing and window queries; make_app_tree likewise fills the paths that start_reader uses.
// Apart from shell_output's shell, children come from spawn, and the long-lived ones keep their
// pids in the caller's structs until a stop, wait or kill function reaps them. Waiting is polling
// against a deadline, mostly through wait_until.
extern char **environ;

// Read from the monotonic clock, so setting the system date cannot stretch or cut a timeout. Only
// differences between two values mean anything.
static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void sleep_ms(int ms)
{
    // tv_nsec must stay below one billion, so whole seconds are split off: 1500 ms becomes 1 s and
    // 500000000 ns.
    struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };
    // When a signal interrupts the sleep, nanosleep writes the time left into ts, so the next
    // round sleeps only the rest. Any other error ends the loop.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The condition is tried before the clock is read, so it runs at least once even with a timeout of
// 0, and once more after the last sleep. The call can therefore return late, by up to one step
// plus the time the condition itself takes.
int wait_until(const std::function<int()> &cond, int timeout_ms, int step_ms)
{
    long end = now_ms() + timeout_ms;
    for (;;) {
        if (cond())
            return 1;
        if (now_ms() >= end)
            return 0;
        sleep_ms(step_ms);
    }
}

int wait_for_screen(xserver *xs, rgb_image *img, const std::function<int(const rgb_image *)> &cond,
                    int timeout_ms)
{
    // A failed grab counts as "not yet", so cond never judges an old picture. On success img holds
    // the very frame that satisfied cond, and a test can go on to examine other pixels of it.
    return wait_until([&] { return grab_screen(xs, img) && cond(img); }, timeout_ms, 30);
}

// ---------------------------------------------------------------- files

std::string read_file(const std::string &path)
{
    // A file that cannot be opened gives the same empty string as an empty file; callers that care
    // must ask file_exists.
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

int write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose flushes the buffer, so a late failure such as a full disk shows only here. It stands
    // first in the condition so that the file is closed after a short write too.
    int ok = fclose(f) == 0 && n == bytes.size();
    return ok;
}

int file_exists(const std::string &path)
{
    struct stat st;
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // does not.
    return lstat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- processes

// Forks a child that gets `death_signal` when the test process dies and runs argv[0] (looked up
// on PATH) in `cwd` with `env` and its output in `out`/`err`; returns the
// pid or -1.
static pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   const std::string &cwd, const std::string &out, const std::string &err,
                   int death_signal = SIGKILL)
{
    // The arrays only borrow the characters of the strings in argv and env, which outlive them
    // here. They are built before the fork, so the child has nothing left to allocate for exec,
    // and both end in NULL as execvpe requires.
    std::vector<char *> av, ev;
    for (const std::string &a : argv)
        av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(NULL);
    for (const std::string &e : env)
        ev.push_back(const_cast<char *>(e.c_str()));
    ev.push_back(NULL);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: never outlive the test; own process group so a kill reaches
    // whatever it starts.
    prctl(PR_SET_PDEATHSIG, death_signal);
    // A parent that died between fork and prctl would never trigger the death signal. A changed
    // parent pid reveals that case, and the child gives up.
    if (getppid() != parent)
        _exit(127);
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    // Append mode lets `out` and `err` name the same file, as run_command does: two separate
    // descriptors then add to the end instead of overwriting each other. It also means an old log
    // is continued, not replaced.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || o < 0 || e < 0)
        _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The folder changes only after the files are opened, so relative `out` and `err` paths count
    // from the test's own folder, while a relative argv[0] with a slash counts from cwd.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(127);
    // Returns only on failure, which the parent sees as exit code 127. A bare program name is
    // looked up on the test process's PATH, not on a PATH given in `env`.
    execvpe(av[0], av.data(), ev.data());
    _exit(127);
}

static std::vector<std::string> current_env(void)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    return env;
}

// Replaces or adds NAME=value in env.
static void set_env(std::vector<std::string> *env, const std::string &assignment)
{
    // The name keeps its '=', so setting "LANG=C.UTF-8" cannot hit an entry that starts with
    // "LANGUAGE=".
    std::string name = assignment.substr(0, assignment.find('=') + 1);
    for (std::string &e : *env) {
        if (e.compare(0, name.size(), name) == 0) {
            e = assignment;
            return;
        }
    }
    env->push_back(assignment);
}

static void unset_env(std::vector<std::string> *env, const std::string &name)
{
    std::string prefix = name + "=";
    env->erase(std::remove_if(env->begin(), env->end(),
                              [&](const std::string &e) { return e.compare(0, prefix.size(), prefix) == 0; }),
               env->end());
}

static void kill_and_reap(pid_t pid)
{
    // The guard is essential: a pid of -1 would make the plain kill below signal every process the
    // user may signal, and 0 would hit the test's own group.
    if (pid <= 0)
        return;
    // The group kill reaches whatever the child started, but fails if the child has not yet got as
    // far as setpgid; the kill by pid covers that moment. waitpid then blocks until the child is
    // gone, so no zombie stays.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

// Returns the command's exit code, or -1 when the fork fails, the time runs out or a signal ends
// the command. A program that could not be started gives 127. Both output streams are appended to
// `log`.
int run_command(const std::vector<std::string> &argv, const std::string &cwd, const std::string &log,
                int timeout_ms)
{
    pid_t pid = spawn(argv, current_env(), cwd, log, log);
    if (pid < 0)
        return -1;
    int status = 0;
    long end = now_ms() + timeout_ms;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 || now_ms() >= end) {
            kill_and_reap(pid);
            return -1;
        }
        sleep_ms(5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------- X server

static int x_error_handler(Display *, XErrorEvent *)
{
    // Xlib's default handler ends the whole process on a protocol error. Such errors are normal
    // here, for instance when a window vanishes between being listed and being queried; with this
    // handler the Xlib call just reports failure to its caller.
    return 0;
}

// The pid that the server wrote into its lock file, or -1.
static long lock_pid(int n)
{
    char path[64];
    snprintf(path, sizeof path, "/tmp/.X%d-lock", n);
    std::string s = read_file(path);
    if (s.empty())
        return -1;
    // strtol skips the blanks that pad the number. A file without digits gives 0, which
    // start_xserver treats neither as a live holder nor as its own server.
    return strtol(s.c_str(), NULL, 10);
}

int start_xserver(xserver *xs, int depth, int width, int height)
{
    // Every field gets its "nothing here" value before the first possible failure, so stop_xserver
    // can be called after a failed start.
    xs->number = -1;
    xs->pid = -1;
    xs->dpy = NULL;
    xs->depth = depth;
    xs->width = width;
    xs->height = height;
    xs->wm_pid = -1;
    xs->wm_home[0] = 0;
    xs->name[0] = 0;
    XSetErrorHandler(x_error_handler);
    // Parallel tests race for numbers: start at a spot that depends on the
    // pid, skip numbers whose lock file names a live process, and accept a
    // server only when the lock file names our own. A server whose test
    // died gets SIGTERM, so it removes its lock itself.
    int base = 100 + (int)(getpid() % 700);
    long give_up = now_ms() + 20000;
    for (int attempt = 0; attempt < 40 && now_ms() < give_up; attempt++) {
        // The number stays within 100 to 799, and since 37 and 700 share no factor, the 40
        // attempts try 40 different ones. With base 790 the second try is 100 + (690 + 37) % 700 =
        // 127.
        int n = 100 + (base - 100 + attempt * 37) % 700;
        // A lock whose server is gone is stale; the new server replaces it.
        long holder = lock_pid(n);
        // Signal 0 delivers nothing and only tests whether the process exists. EPERM also means it
        // exists, but belongs to another user.
        if (holder > 0 && (kill((pid_t)holder, 0) == 0 || errno == EPERM))
            continue;
        char disp[16], screen[32];
        snprintf(disp, sizeof disp, ":%d", n);
        snprintf(screen, sizeof screen, "%dx%dx%d", width, height, depth);
        pid_t pid = spawn({ "Xvfb", disp, "-screen", "0", screen, "-nolisten", "tcp", "-noreset" },
                          current_env(), "", "/dev/null", "/dev/null", SIGTERM);
        if (pid < 0)
            return 0;
        Display *dpy = NULL;
        int gone = 0;
        long end = now_ms() + 5000;
        while (now_ms() < end) {
            if (waitpid(pid, NULL, WNOHANG) == pid) {
                gone = 1;
                break;
            }
            // The lock is checked before connecting, because XOpenDisplay alone would just as well
            // reach another test's server that won the same number.
            if (lock_pid(n) == pid) {
                dpy = XOpenDisplay(disp);
                if (dpy)
                    break;
            }
            sleep_ms(10);
        }
        // The server ended by itself, and the waitpid above has already reaped it, so the next
        // number is tried without a kill.
        if (gone)
            continue;
        if (!dpy) {
            kill_and_reap(pid);
            continue;
        }
        int event, error, major, minor;
        // Without XTest no input can be sent, and another display number would not change that, so
        // this fails at once instead of trying on.
        if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
            XCloseDisplay(dpy);
            kill_and_reap(pid);
            return 0;
        }
        xs->number = n;
        xs->pid = pid;
        xs->dpy = dpy;
        snprintf(xs->name, sizeof xs->name, "%s", disp);
        return 1;
    }
    return 0;
}

void stop_xserver(xserver *xs)
{
    // The order matters: the window manager goes before its folder is removed, and both before the
    // server they depend on. Each field is reset once its part is done, so a second call does
    // nothing.
    if (xs->wm_pid > 0) {
        kill_and_reap(xs->wm_pid);
        xs->wm_pid = -1;
    }
    if (xs->wm_home[0]) {
        run_command({ "rm", "-rf", xs->wm_home });
        xs->wm_home[0] = 0;
    }
    if (xs->dpy) {
        XCloseDisplay(xs->dpy);
        xs->dpy = NULL;
    }
    if (xs->pid > 0) {
        kill(xs->pid, SIGTERM);
        // waitpid both asks and reaps. SIGKILL follows only after two seconds, since a server
        // killed that way cannot remove its lock file; start_xserver would then find the lock
        // stale.
        if (!wait_until([&] { return waitpid(xs->pid, NULL, WNOHANG) == xs->pid; }, 2000, 10))
            kill_and_reap(xs->pid);
        xs->pid = -1;
    }
    xs->number = -1;
}

static int root_has_property(xserver *xs, const char *name)
{
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = NULL;
    Atom a = XInternAtom(xs->dpy, name, False);
    // One unit of data is enough to know that the property is there. For a missing property the
    // call still returns Success, with no items, so n decides.
    int ok = XGetWindowProperty(xs->dpy, DefaultRootWindow(xs->dpy), a, 0, 1, False, AnyPropertyType,
                                &type, &format, &n, &after, &data) == Success && data && n > 0;
    if (data)
        XFree(data);
    return ok;
}

int start_window_manager(xserver *xs)
{
    std::vector<std::string> env = current_env();
    set_env(&env, std::string("DISPLAY=") + xs->name);
    // An empty configuration folder: openbox's own defaults, nothing of the
    // machine's desktop.
    snprintf(xs->wm_home, sizeof xs->wm_home, "/tmp/e2e-openbox-XXXXXX");
    if (!mkdtemp(xs->wm_home)) {
        // Emptied so that stop_xserver does not run rm on a folder that was never made. The
        // failures further down leave wm_pid and wm_home set, and stop_xserver cleans those up.
        xs->wm_home[0] = 0;
        return 0;
    }
    std::string home = xs->wm_home;
    set_env(&env, "XDG_CONFIG_HOME=" + home);
    set_env(&env, "XDG_CACHE_HOME=" + home);
    set_env(&env, "XDG_DATA_HOME=" + home);
    set_env(&env, "HOME=" + home);
    xs->wm_pid = spawn({ "openbox" }, env, "", "/dev/null", "/dev/null");
    if (xs->wm_pid < 0)
        return 0;
    if (!wait_until([&] { return root_has_property(xs, "_NET_SUPPORTING_WM_CHECK")
                                 && root_has_property(xs, "_NET_WORKAREA"); },
                    WAIT_MS, 20))
        return 0;
    // Those are set early in its start; a window it frames is proof that it
    // manages windows now. A window mapped while it starts may slip past
    // it unframed: the probe is mapped again until it is framed.
    Window probe = XCreateSimpleWindow(xs->dpy, DefaultRootWindow(xs->dpy), 0, 0, 10, 10, 0, 0, 0);
    int framed = 0;
    // Each try waits up to 250 ms, so all tries together take about WAIT_MS.
    for (int tries = 0; tries < WAIT_MS / 250 && !framed; tries++) {
        XUnmapWindow(xs->dpy, probe);
        XMapWindow(xs->dpy, probe);
        XSync(xs->dpy, False);
        framed = wait_until([&] {
            Window root, parent, *children = NULL;
            unsigned int n = 0;
            if (!XQueryTree(xs->dpy, probe, &root, &parent, &children, &n))
                return 0;
            if (children)
                XFree(children);
            // A window manager frames a window by putting one of its own between it and the root,
            // so a parent other than the root shows that the probe was taken over.
            return parent != root ? 1 : 0;
        }, 250, 10);
    }
    XDestroyWindow(xs->dpy, probe);
    XSync(xs->dpy, False);
    return framed;
}

static int window_title_is(xserver *xs, Window w, const std::string &title)
{
    char *name = NULL;
    int same = XFetchName(xs->dpy, w, &name) && name && title == name;
    if (name)
        XFree(name);
    return same;
}

static int is_fullscreen(xserver *xs, Window w)
{
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = NULL;
    Atom state = XInternAtom(xs->dpy, "_NET_WM_STATE", False);
    Atom full = XInternAtom(xs->dpy, "_NET_WM_STATE_FULLSCREEN", False);
    int found = 0;
    // Xlib returns format 32 data as an array of longs, whatever the size of a long, which is why
    // the items are read as Atom and not as 32-bit integers. Up to 32 states are looked at.
    if (XGetWindowProperty(xs->dpy, w, state, 0, 32, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success && data) {
        for (unsigned long i = 0; i < n; i++)
            if (((Atom *)data)[i] == full)
                found = 1;
    }
    if (data)
        XFree(data);
    return found;
}

// Searches depth first from the root, since a window manager's frame puts the client below the top
// level. Titles are compared down to level 5, counting the root as 0. A window with the right
// title that is not viewable ends its own branch, but its siblings are still searched.
static int find_in(xserver *xs, Window w, const std::string &title, client_window *c, int depth)
{
    if (window_title_is(xs, w, title)) {
        XWindowAttributes a;
        Window child;
        if (!XGetWindowAttributes(xs->dpy, w, &a) || a.map_state != IsViewable)
            return 0;
        int x = 0, y = 0;
        // The x and y in the window attributes are relative to the parent, which may be a frame.
        // Translating the window's own origin gives screen coordinates, the ones move_pointer and
        // pixel_at use.
        XTranslateCoordinates(xs->dpy, w, DefaultRootWindow(xs->dpy), 0, 0, &x, &y, &child);
        c->id = w;
        c->x = x;
        c->y = y;
        c->w = a.width;
        c->h = a.height;
        c->fullscreen = is_fullscreen(xs, w);
        return 1;
    }
    if (depth > 4)
        return 0;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(xs->dpy, w, &root, &parent, &children, &n))
        return 0;
    int found = 0;
    for (unsigned int i = 0; i < n && !found; i++)
        found = find_in(xs, children[i], title, c, depth + 1);
    if (children)
        XFree(children);
    return found;
}

int find_client(xserver *xs, const std::string &title, client_window *c)
{
    return find_in(xs, DefaultRootWindow(xs->dpy), title, c, 0);
}

// ---------------------------------------------------------------- runtime tree

std::string zin_cfg_bytes(const std::string &path)
{
    // The path is cut to 255 bytes, so the field always ends in at least one zero. The result is
    // 257 bytes for any path: the "1", then for "/tmp/a" its 6 bytes and 250 zeros.
    std::string field(256, '\0');
    memcpy(&field[0], path.data(), std::min<size_t>(path.size(), 255));
    return "1" + field;
}

// Once t->root is set, a failure further down leaves a partly filled folder that remove_app_tree
// can still delete. The trailing slash on the paths is relied on wherever a name is appended to
// them.
int make_app_tree(app_tree *t, int with_cfg)
{
    char tmpl[] = "/tmp/paginor-e2e-XXXXXX";
    if (!mkdtemp(tmpl))
        return 0;
    t->root = std::string(tmpl) + "/";
    t->save = t->root + "SAVE/";
    t->bin = t->root + "bin/";
    t->msg_log = t->root + "messages.log";
    std::string app = PAGINOR_APP_DIR;
    if (run_command({ "cp", "-a", app + "/paginor", app + "/SKINS", app + "/DATA", app + "/FONTS", app + "/locale", t->root }) != 0)
        return 0;
    // A link, not a copy, so the fonts test can replace SYSTEM in its own tree with unlink and
    // mkdir without touching the built one.
    if (symlink((app + "/SYSTEM").c_str(), (t->root + "SYSTEM").c_str()) != 0)
        return 0;
    if (mkdir(t->save.c_str(), 0755) != 0 || mkdir(t->bin.c_str(), 0755) != 0)
        return 0;
    // The stand-in for xmessage: records the message (its last argument) and
    // answers like the box's OK button (code 101), at once.
    std::string script = "#!/bin/sh\nfor last; do :; done\nprintf '%s\\036' \"$last\" >> '" + t->msg_log +
                         "'\nexit 101\n";
    // write_file creates the script without execute permission, hence the chmod. The script's
    // empty loop leaves the last argument in `last`, and the \036 written after it is the
    // separator that recorded_messages splits at.
    if (!write_file(t->bin + "xmessage", script) || chmod((t->bin + "xmessage").c_str(), 0755) != 0)
        return 0;
    if (with_cfg && !write_file(t->save + "zin.cfg", zin_cfg_bytes(t->root + "SYSTEM")))
        return 0;
    return 1;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

void remove_app_tree(app_tree *t)
{
    // An empty root, from a tree never made or already removed, is too short to pass. FTW_DEPTH
    // hands over a folder's contents before the folder, as remove needs it empty; FTW_PHYS keeps
    // the walk from following the SYSTEM link, so only the link goes and the built tree stays.
    if (t->root.size() > strlen("/tmp/paginor-e2e-"))
        nftw(t->root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    t->root.clear();
}

std::vector<std::string> save_files(const app_tree *t)
{
    std::vector<std::string> names;
    DIR *d = opendir(t->save.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives names in no particular order; sorted, they can be compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> recorded_messages(const app_tree *t)
{
    std::vector<std::string> out;
    std::string log = read_file(t->msg_log);
    size_t start = 0, sep;
    // Only text closed by a separator counts, so a message still being written is left for a later
    // call. A log of "A\n\036B\036C" gives "A" and "B": one trailing newline is dropped from each
    // message.
    while ((sep = log.find('\036', start)) != std::string::npos) {
        std::string m = log.substr(start, sep - start);
        if (!m.empty() && m.back() == '\n')
            m.pop_back();
        out.push_back(m);
        start = sep + 1;
    }
    return out;
}

// ---------------------------------------------------------------- the reader

int start_reader(reader_proc *r, const app_tree *t, const xserver *xs, const std::vector<std::string> &args,
                 const std::vector<std::string> &extra_env)
{
    r->pid = -1;
    r->exited = 0;
    r->status = 0;
    r->out_path = t->root + "stdout.txt";
    r->err_path = t->root + "stderr.txt";
    // spawn opens these files for appending, so the output of an earlier run in the same tree must
    // go first.
    remove(r->out_path.c_str());
    remove(r->err_path.c_str());
    std::vector<std::string> env = current_env();
    // A null xs starts the reader with no display at all; the test process's own DISPLAY is
    // removed so that it cannot be used instead.
    if (xs)
        set_env(&env, std::string("DISPLAY=") + xs->name);
    else
        unset_env(&env, "DISPLAY");
    set_env(&env, "SDL_AUDIODRIVER=dummy");
    // The reader's words in English unless a test asks for a language:
    // whatever locale the machine running the tests has.
    unset_env(&env, "LANGUAGE");
    unset_env(&env, "LC_ALL");
    unset_env(&env, "LC_MESSAGES");
    set_env(&env, "LANG=C.UTF-8");
    const char *path = getenv("PATH");
    // The tree's bin folder comes first, so its xmessage is found before any installed one.
    set_env(&env, "PATH=" + t->bin + ":" + (path ? path : "/usr/bin:/bin"));
    // Applied last, so a test can override any of the settings above, PATH and LANG included.
    for (const std::string &e : extra_env)
        set_env(&env, e);
    std::vector<std::string> argv = { t->root + "paginor" };
    argv.insert(argv.end(), args.begin(), args.end());
    r->pid = spawn(argv, env, t->root, r->out_path, r->err_path);
    // This says only that the fork succeeded. A reader that could not be executed shows later as
    // exit code 127.
    return r->pid > 0;
}

int reader_running(reader_proc *r)
{
    if (r->pid <= 0 || r->exited)
        return 0;
    // The call that first notices the end also reaps the process and keeps its status. The exited
    // flag then stops further waits on a pid the system may hand out again.
    if (waitpid(r->pid, &r->status, WNOHANG) == r->pid) {
        r->exited = 1;
        return 0;
    }
    return 1;
}

int wait_reader_exit(reader_proc *r, int timeout_ms)
{
    // reader_running also answers 0 for a reader that never started, so that case is refused here
    // instead of passing as an exit.
    if (r->pid <= 0)
        return 0;
    return wait_until([&] { return !reader_running(r); }, timeout_ms, 10);
}

int reader_exit_code(const reader_proc *r)
{
    // exited is set only by reader_running and kill_reader, so wait for the end first: until then
    // this gives -1 even if the process is already gone. Death by a signal gives -1 too, and
    // reader_signal tells which.
    if (!r->exited || !WIFEXITED(r->status))
        return -1;
    return WEXITSTATUS(r->status);
}

int reader_signal(const reader_proc *r)
{
    if (!r->exited || !WIFSIGNALED(r->status))
        return 0;
    return WTERMSIG(r->status);
}

void kill_reader(reader_proc *r)
{
    if (r->pid > 0 && !r->exited) {
        kill(-r->pid, SIGKILL);
        kill(r->pid, SIGKILL);
        if (waitpid(r->pid, &r->status, 0) == r->pid)
            r->exited = 1;
    }
}

std::string reader_stdout(const reader_proc *r)
{
    return read_file(r->out_path);
}

std::string reader_stderr(const reader_proc *r)
{
    return read_file(r->err_path);
}

// ---------------------------------------------------------------- input

static void fake_key(xserver *xs, unsigned long keysym, int down)
{
    // XTest presses keys, not symbols: a capital letter presses the same key as the small one
    // unless Shift is held with key_down. A keysym on no key sends nothing; map_keysyms can put it
    // on one beforehand.
    KeyCode code = XKeysymToKeycode(xs->dpy, (KeySym)keysym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(xs->dpy, code, down ? True : False, CurrentTime);
    XSync(xs->dpy, False);
}

void key_down(xserver *xs, unsigned long keysym)
{
    fake_key(xs, keysym, 1);
}

void key_up(xserver *xs, unsigned long keysym)
{
    fake_key(xs, keysym, 0);
}

int map_keysyms(xserver *xs, const std::vector<unsigned long> &keysyms)
{
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(xs->dpy, &min, &max);
    KeySym *map = XGetKeyboardMapping(xs->dpy, (KeyCode)min, max - min + 1, &per);
    if (!map)
        return 0;
    // `spare` only ever moves down, so no key is given out twice. If the free keys run out the
    // result is 0, and the symbols already placed stay mapped.
    int ok = 1, spare = max;
    for (unsigned long k : keysyms) {
        if (XKeysymToKeycode(xs->dpy, (KeySym)k))
            continue;
        // The highest key with no symbol at all.
        while (spare >= min) {
            int empty = 1;
            // The map holds `per` symbols for each keycode, starting at min: with min 8 and per 7,
            // keycode 255 starts at 247 * 7 = 1729.
            for (int i = 0; i < per; i++)
                empty &= map[(spare - min) * per + i] == NoSymbol;
            if (empty)
                break;
            spare--;
        }
        if (spare < min) {
            ok = 0;
            break;
        }
        // The symbol goes on both the plain and the shifted level, so the key gives it with or
        // without Shift.
        KeySym syms[2] = { (KeySym)k, (KeySym)k };
        XChangeKeyboardMapping(xs->dpy, spare, 2, syms, 1);
        map[(spare - min) * per] = (KeySym)k;
        XSync(xs->dpy, False);
        spare--;
    }
    XFree(map);
    for (unsigned long k : keysyms)
        ok &= XKeysymToKeycode(xs->dpy, (KeySym)k) != 0;
    return ok;
}

void key_tap(xserver *xs, unsigned long keysym)
{
    key_down(xs, keysym);
    // The key stays down for a while, so a program that samples the keyboard state, rather than
    // reading events, has time to see it.
    sleep_ms(50);
    key_up(xs, keysym);
}

void move_pointer(xserver *xs, int x, int y)
{
    XTestFakeMotionEvent(xs->dpy, 0, x, y, CurrentTime);
    XSync(xs->dpy, False);
}

void button_down(xserver *xs, int button)
{
    XTestFakeButtonEvent(xs->dpy, button, True, CurrentTime);
    XSync(xs->dpy, False);
}

void button_up(xserver *xs, int button)
{
    XTestFakeButtonEvent(xs->dpy, button, False, CurrentTime);
    XSync(xs->dpy, False);
}

void click(xserver *xs, int button)
{
    button_down(xs, button);
    sleep_ms(100);
    button_up(xs, button);
}

void wheel(xserver *xs, int steps)
{
    // X reports a wheel notch as a click of button 4 (up) or 5 (down). Steps of -3 give three
    // clicks of button 5, and 0 gives none.
    int button = steps > 0 ? 4 : 5;
    for (int i = 0; i < abs(steps); i++) {
        button_down(xs, button);
        button_up(xs, button);
        sleep_ms(30);
    }
}

// ---------------------------------------------------------------- screen

// Scales a channel of `bits` bits to 0..255.
static int widen(unsigned long v, int bits)
{
    unsigned long max = (1UL << bits) - 1;
    // Adding half of max rounds to the nearest value: for 5 bits, 16 gives (4080 + 15) / 31 = 132
    // and 31 gives 255. Values of 8 bits come out unchanged. The channel must have at least one
    // bit.
    return (int)((v * 255 + max / 2) / max);
}

// Splits a channel mask into its position and width: 0xf800 gives shift 11 and 5 bits. A zero mask
// returns early, because the first loop would never meet a set bit.
static void mask_shift(unsigned long mask, int *shift, int *bits)
{
    *shift = 0;
    *bits = 0;
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        (*shift)++;
    }
    while (mask & 1) {
        mask >>= 1;
        (*bits)++;
    }
}

int pointer_picture_visible(xserver *xs)
{
    XFixesCursorImage *c = XFixesGetCursorImage(xs->dpy);
    if (!c)
        return -1;
    int visible = 0;
    // The top byte of each cursor pixel is its opacity, so a cursor made only of transparent
    // pixels counts as hidden. The -1 above means the server gave no answer, which callers must
    // keep apart from 0.
    for (int i = 0; i < c->width * c->height && !visible; i++)
        visible = (c->pixels[i] >> 24) != 0;
    XFree(c);
    return visible;
}

int grab_screen(xserver *xs, rgb_image *img)
{
    return grab_area(xs, 0, 0, xs->width, xs->height, img);
}

int grab_area(xserver *xs, int x0, int y0, int w, int h, rgb_image *img)
{
    Window root = DefaultRootWindow(xs->dpy);
    // The area must lie wholly on the screen. Otherwise the server refuses, x_error_handler
    // swallows the error, and the result is 0 with img left as it was.
    XImage *xi = XGetImage(xs->dpy, root, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!xi)
        return 0;
    int rs, rb, gs, gb, bs, bb;
    // The channel layout is read from the image itself, so the same code serves servers started
    // with different depths.
    mask_shift(xi->red_mask, &rs, &rb);
    mask_shift(xi->green_mask, &gs, &gb);
    mask_shift(xi->blue_mask, &bs, &bb);
    img->w = w;
    img->h = h;
    img->px.resize((size_t)w * h * 3);
    unsigned char *p = img->px.data();
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned long v = XGetPixel(xi, x, y);
            *p++ = (unsigned char)widen((v & xi->red_mask) >> rs, rb);
            *p++ = (unsigned char)widen((v & xi->green_mask) >> gs, gb);
            *p++ = (unsigned char)widen((v & xi->blue_mask) >> bs, bb);
        }
    }
    XDestroyImage(xi);
    return 1;
}

rgb pixel_at(const rgb_image *img, int x, int y)
{
    // Outside the picture each channel is -1, a value no grabbed pixel has.
    rgb c = { -1, -1, -1 };
    if (x < 0 || y < 0 || x >= img->w || y >= img->h)
        return c;
    const unsigned char *p = &img->px[(y * img->w + x) * 3];
    c.r = p[0];
    c.g = p[1];
    c.b = p[2];
    return c;
}

int near_colour(rgb c, int r, int g, int b, int tol)
{
    // The tolerance holds for each channel by itself, not for their sum: with 40, (40, 40, 40) is
    // near black and (41, 0, 0) is not.
    return abs(c.r - r) <= tol && abs(c.g - g) <= tol && abs(c.b - b) <= tol;
}

// Takes the viewable top-level window with the largest area. Under a window manager that is the
// frame, so its borders are counted in. With no such window, w and h are left untouched.
int window_size(xserver *xs, int *w, int *h)
{
    Window root = DefaultRootWindow(xs->dpy), parent, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(xs->dpy, root, &root, &parent, &children, &n))
        return 0;
    int best = 0;
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(xs->dpy, children[i], &a) && a.map_state == IsViewable &&
            a.width * a.height > best) {
            best = a.width * a.height;
            *w = a.width;
            *h = a.height;
        }
    }
    if (children)
        XFree(children);
    return best > 0;
}

int save_ppm(const rgb_image *img, const std::string &path)
{
    char head[32];
    snprintf(head, sizeof head, "P6\n%d %d\n255\n", img->w, img->h);
    // The pixels already lie as P6 wants them, top row first and three bytes each, so they follow
    // the header unchanged.
    return write_file(path, std::string(head) + std::string(img->px.begin(), img->px.end()));
}

int save_png(const rgb_image *img, const std::string &path)
{
    std::string ppm = path + ".ppm";
    if (!save_ppm(img, ppm))
        return 0;
    int ok = run_command({ "convert", ppm, path }) == 0;
    remove(ppm.c_str());
    return ok;
}

// ---------------------------------------------------------------- fixtures

// Writes the objects as files of a new folder, with the order list beside
// it, and runs the issue tool's `sub` on it into `out`.
static int run_mkzin(const char *sub, const std::string &out, const std::vector<dat_object> &objects)
{
    char tmpl[] = "/tmp/paginor-zin-XXXXXX";
    if (!mkdtemp(tmpl))
        return 0;
    std::string dir = std::string(tmpl) + "/", folder = dir + "objects/";
    int ok = mkdir(folder.c_str(), 0755) == 0;
    std::string order;
    for (const dat_object &o : objects) {
        ok = ok && write_file(folder + o.name, o.bytes);
        // The list carries the order of the vector to the tool, since a folder keeps none.
        order += o.name + "\n";
    }
    ok = ok && write_file(dir + "order", order);
    // With an old file out of the way, the file_exists check at the end proves that this run wrote
    // the output.
    remove(out.c_str());
    // --keep-going writes the datafile in spite of what mkzin calls errors
    // (the fixtures hold them on purpose) and then exits 1.
    int status = ok ? run_command({ PAGINOR_MKZIN, sub, "-f", "--keep-going", "-l", dir + "order", "-o", out, folder },
                                  dir, dir + "mkzin.log")
                    : -1;
    ok = ok && (status == 0 || status == 1);
    // The log lies in the temporary folder, so it must be printed before the folder is removed.
    if (!ok)
        fprintf(stderr, "mkzin %s failed:\n%s\n", sub, read_file(dir + "mkzin.log").c_str());
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return ok && file_exists(out);
}

int build_datafile(const std::string &out, const std::vector<dat_object> &objects)
{
    return run_mkzin("common", out, objects);
}

int build_zin(const std::string &out, const std::vector<dat_object> &objects)
{
    return run_mkzin("build", out, objects);
}

int bzip2_file(const std::string &in, const std::string &out)
{
    std::string bin = read_file(in);
    // bzip2 picks its own output name, the input's plus ".bz2", so it works on a copy beside `out`
    // and the result is renamed. The input file is only read.
    std::string tmp = out + ".raw";
    if (!write_file(tmp, bin))
        return 0;
    remove((tmp + ".bz2").c_str());
    int ok = run_command({ "bzip2", "-9", "-k", "-f", tmp }) == 0;
    ok = ok && rename((tmp + ".bz2").c_str(), out.c_str()) == 0;
    remove(tmp.c_str());
    return ok;
}

static void put16(std::string *s, int v)
{
    // Low byte first whatever the machine's own order: 0x0104 becomes the bytes 04 01.
    s->push_back((char)(v & 255));
    s->push_back((char)((v >> 8) & 255));
}

static void put32(std::string *s, long v)
{
    put16(s, (int)(v & 0xffff));
    put16(s, (int)((v >> 16) & 0xffff));
}

std::string minimal_xm(void)
{
    std::string xm = "Extended Module: ";
    std::string title = "paginor e2e";
    // The format has fixed text fields of 20 bytes. A length other than that would shift
    // everything after it.
    title.resize(20, ' ');
    xm += title;
    xm.push_back(0x1a);
    std::string tracker = "paginor tests";
    tracker.resize(20, ' ');
    xm += tracker;
    put16(&xm, 0x0104);          // format version
    // The size counts this field too: 4 bytes, eight 16-bit values (16) and the order table (256)
    // make 276.
    put32(&xm, 276);             // header size from here
    put16(&xm, 1);               // song length
    put16(&xm, 0);               // restart position
    put16(&xm, 2);               // channels
    put16(&xm, 1);               // patterns
    put16(&xm, 0);               // instruments
    put16(&xm, 1);               // linear frequencies
    put16(&xm, 6);               // tempo
    put16(&xm, 125);             // BPM
    xm += std::string(256, '\0');   // order table: pattern 0
    // Counted the same way: 4 bytes for this length, 1 for the packing type and 2 each for the
    // rows and the data size make 9.
    put32(&xm, 9);               // pattern header length
    xm.push_back(0);             // packing type
    put16(&xm, 64);              // rows
    put16(&xm, 0);               // packed data size: an empty pattern
    return xm;
}

std::string solid_bmp(int w, int h, int r, int g, int b)
{
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, so (15 + 3) &
    // ~3 = 16 and one zero byte ends each row.
    int row = (w * 3 + 3) & ~3;
    std::string bmp = "BM";
    // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header; the file
    // size is that plus the padded rows.
    put32(&bmp, 54 + (long)row * h);
    put32(&bmp, 0);
    put32(&bmp, 54);
    put32(&bmp, 40);
    put32(&bmp, w);
    put32(&bmp, h);
    put16(&bmp, 1);
    put16(&bmp, 24);
    put32(&bmp, 0);
    put32(&bmp, (long)row * h);
    put32(&bmp, 2835);
    put32(&bmp, 2835);
    put32(&bmp, 0);
    put32(&bmp, 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // A 24-bit BMP stores blue first. A positive height means the bottom row comes first,
            // which makes no difference with a single colour.
            bmp.push_back((char)b);
            bmp.push_back((char)g);
            bmp.push_back((char)r);
        }
        bmp.append(row - w * 3, '\0');
    }
    return bmp;
}

std::string shell_output(const std::string &cmd, int *rc)
{
    std::string out;
    // The parentheses make the redirection cover the whole of cmd; for "a; b" without them, only
    // b's errors would be caught.
    FILE *p = popen(("(" + cmd + ") 2>&1").c_str(), "r");
    if (!p) {
        *rc = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Read to the end before pclose, which closes the pipe and would cut off a command still
    // writing.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}
