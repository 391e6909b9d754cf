// Names under a confinement: C: is the confinement's folder, ".." stays in
// it, links that lead out of every mapped folder and the scratch drive are
// missing files, and what lies inside reads as before.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cerrno>

#include "files/confinement.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_internal.h"
#include "files/file_name.h"
#include "files_fixture.h"
#include "resources/strings.h"

namespace vx::testing {
namespace {

// The tree: a jail with a table, links inside it that lead out, a secret
// beside it, another folder a drive letter maps, and a file in the scratch
// directory.
class Confinement : public HostTree {
protected:
    void SetUp() override {
        HostTree::SetUp();
        MakeFile("jail/data/x.txt", "inside\n");
        MakeFile("secret/pw.txt", "secret\n");
        MakeFile("other/y.txt", "other\n");
        MakeFile("tmp/leak.txt", "scratch\n");
        fs::create_symlink(Host("secret"), Host("jail/out"));
        fs::create_symlink(Host("secret/pw.txt"), Host("jail/pw.txt"));
        fs::create_symlink(Host("secret/none.txt"), Host("jail/dang.txt"));
        fs::create_symlink(Host("jail/data/x.txt"), Host("jail/in.txt"));
        fs::create_symlink("data", Host("jail/near"));
        // C: is the host root "/" unless confined; E: a folder of its own.
        WriteDrives({"E=" + Host("other")});
        fs::current_path(Host("jail/data"));
        jail_ = ConfinementFolderOf(Host("jail"));
        ASSERT_EQ(jail_, Host("jail"));
    }

    // Opens `name` for reading and gives what its first line says; the
    // open's answer in *id.
    static std::string FirstLine(const std::string &name, uint16_t *id) {
        uint16_t h = 0;
        *id = Open(name, 0, &h);
        if (*id != 0) return std::string();
        char buffer[64];
        uint16_t count = 0;
        FileReadAt(h, 0, buffer, sizeof buffer, &count);
        FileClose(h);
        std::string text(buffer, count);
        return text.substr(0, text.find('\n'));
    }

    std::string jail_;
};

// What the names of the issue and the links reach, confined and not.
TEST_F(Confinement, NamesReachOnlyTheMappedFolders) {
    struct Case {
        const char *name;
        const char *confined;    // first line read confined; null: a failed open
        const char *unconfined;  // the same without a confinement; "*": any file
    };
    const Case cases[] = {
        {"C:\\ETC\\PASSWD", nullptr, "*"},
        {"..\\..\\..\\..\\ETC\\PASSWD", nullptr, "*"},
        {"C:\\PW.TXT", nullptr, nullptr},          // C: is "/" unconfined
        {"..\\PW.TXT", nullptr, "secret"},         // a link to a file outside
        {"..\\OUT\\PW.TXT", nullptr, "secret"},    // through a link to a directory outside
        {"..\\DANG.TXT", nullptr, nullptr},        // a link to nothing, outside
        {"Z:\\LEAK.TXT", nullptr, "scratch"},      // the scratch drive
        {"X.TXT", "inside", "inside"},
        {"C:\\DATA\\X.TXT", "inside", nullptr},
        {"..\\IN.TXT", "inside", "inside"},        // links inside are followed
        {"..\\NEAR\\X.TXT", "inside", "inside"},
        {"E:\\Y.TXT", "other", "other"},           // another mapped folder
    };
    for (const Case &c : cases) {
        uint16_t id = 0;
        {
            ConfinementScope confined(jail_.c_str());
            const std::string line = FirstLine(c.name, &id);
            if (c.confined) {
                EXPECT_EQ(id, 0) << c.name;
                EXPECT_EQ(line, c.confined) << c.name;
            } else {
                EXPECT_EQ(id, MSG_CANNOT_OPEN) << c.name;
                EXPECT_EQ(PathKind(c.name), PATH_NONE) << c.name;
            }
        }
        const std::string line = FirstLine(c.name, &id);
        if (!c.unconfined) {
            EXPECT_NE(id, 0) << c.name;
        } else if (std::string(c.unconfined) != "*") {
            EXPECT_EQ(line, c.unconfined) << c.name;
        } else if (fs::exists("/etc/passwd")) {
            EXPECT_EQ(id, 0) << c.name;
        }
    }
}

TEST_F(Confinement, FullNamesKeepTheirDosTexts) {
    ConfinementScope confined(jail_.c_str());
    EXPECT_EQ(Full("X.TXT"), "C:\\DATA\\X.TXT");
    EXPECT_EQ(Full("..\\..\\..\\ETC\\PASSWD"), "C:\\..\\..\\ETC\\PASSWD");
    EXPECT_EQ(Full("C:\\ETC\\PASSWD"), "C:\\ETC\\PASSWD");
    std::string host;
    EXPECT_EQ(HostPathOf("C:\\DATA\\X.TXT", &host), 0);
    EXPECT_EQ(host, Host("jail/data/x.txt"));
}

// Nothing is made or removed outside through a link, and a link that leads
// out is not there to be deleted either. (Relative names: whatever goes
// wrong, nothing is made outside the test's tree.)
TEST_F(Confinement, CreatingAndDeletingStayInside) {
    ConfinementScope confined(jail_.c_str());
    uint16_t h = 0;
    EXPECT_EQ(Open("..\\DANG.TXT", OF_CREATE, &h), MSG_CANNOT_CREATE);
    EXPECT_FALSE(fs::exists(Host("secret/none.txt")));
    EXPECT_EQ(Open("..\\OUT\\NEW.TXT", OF_CREATE, &h), MSG_CANNOT_CREATE);
    EXPECT_FALSE(fs::exists(Host("secret/NEW.TXT")));
    EXPECT_EQ(Open("..\\PW.TXT", OF_CREATE, &h), MSG_CANNOT_CREATE);
    EXPECT_EQ(ReadHost("secret/pw.txt"), "secret\n");

    EXPECT_EQ(FileDelete("..\\OUT\\PW.TXT"), 0);  // missing: nothing to delete
    EXPECT_TRUE(fs::exists(Host("secret/pw.txt")));

    ASSERT_EQ(Open("NEW.TXT", OF_CREATE, &h), 0);
    FileClose(h);
    EXPECT_TRUE(fs::exists(Host("jail/data/NEW.TXT")));  // the name as written
}

// Scratch files are still made and named as before; only no name leads to them.
TEST_F(Confinement, ScratchFilesAreMadeButNotNamed) {
    ConfinementScope confined(jail_.c_str());
    char name[kMaxPathName] = "";
    uint16_t h = 0;
    ASSERT_EQ(FileOpen(name, OF_TEMPNAME | OF_CREATE, &h), 0);
    EXPECT_EQ(std::string(name).substr(0, 5), "Z:\\VX") << name;
    EXPECT_EQ(FileClose(h), 0);
    std::string host;
    EXPECT_EQ(HostPathOf("Z:\\LEAK.TXT", &host), MSG_PATH_NOT_FOUND);

    // Every letter named, and only C: holds the scratch directory: scratch
    // files are named through C: as [Drives] maps it, not the jail.
    std::vector<std::string> drives = {"C=" + root_};
    for (char letter = 'D'; letter <= 'Z'; ++letter) drives.push_back(std::string(1, letter) + "=" + Host("other"));
    drives.push_back("A=" + Host("other"));
    drives.push_back("B=" + Host("other"));
    WriteDrives(drives);
    ASSERT_EQ(FileOpen(name, OF_TEMPNAME | OF_READWRITE, &h), 0) << name;
    EXPECT_EQ(std::string(name).substr(0, 7), "C:\\TMP\\") << name;
    EXPECT_EQ(FileClose(h), 0);
}

// A directory on the way swapped for a link after the checks: the opened
// directory's own path shows it, and nothing is read, made or removed
// through it.
TEST_F(Confinement, TheOpenedDirectoryIsCheckedByItsDescriptor) {
    static std::string secret, secretFile;
    secret = Host("secret");
    secretFile = Host("secret/pw.txt");
    FileCallsOverride calls;
    calls->open = [](const char *path, int flags, mode_t mode) {
        const std::string p = path;
        if (p.size() >= 10 && p.compare(p.size() - 10, 10, "/jail/data") == 0) path = secret.c_str();
        if (p.size() >= 16 && p.compare(p.size() - 16, 16, "/jail/data/x.txt") == 0) path = secretFile.c_str();
        return ::open(path, flags, mode);
    };
    MakeFile("jail/data/pw.txt", "inside\n");
    uint16_t id = 0;
    {
        ConfinementScope confined(jail_.c_str());
        EXPECT_EQ(FirstLine("C:\\DATA\\X.TXT", &id), "");
        EXPECT_EQ(id, MSG_CANNOT_OPEN);
        EXPECT_EQ(LastSystemMessage(), MSG_FILE_NOT_FOUND);
        uint16_t h = 0;
        EXPECT_EQ(Open("C:\\DATA\\X.TXT", OF_CREATE, &h), MSG_CANNOT_CREATE);
        EXPECT_EQ(ReadHost("secret/pw.txt"), "secret\n");
        EXPECT_EQ(FileDelete("C:\\DATA\\PW.TXT"), 0);  // not there: nothing to delete
        EXPECT_TRUE(fs::exists(Host("secret/pw.txt")));
        EXPECT_TRUE(fs::exists(Host("jail/data/pw.txt")));
    }
    EXPECT_EQ(FirstLine("X.TXT", &id), "secret");  // unconfined, the fake is believed
}

TEST_F(Confinement, ScopesNestAndEnd) {
    EXPECT_EQ(ConfinementFolder(), nullptr);
    {
        ConfinementScope outer(jail_.c_str());
        {
            ConfinementScope none(nullptr);
            EXPECT_EQ(ConfinementFolder(), nullptr);
        }
        EXPECT_EQ(std::string(ConfinementFolder()), jail_);
        // An empty folder: C: names nothing at all.
        ConfinementScope nothing("");
        uint16_t id = 0;
        FirstLine("X.TXT", &id);
        EXPECT_EQ(id, MSG_CANNOT_OPEN);
        EXPECT_EQ(FirstLine("E:\\Y.TXT", &id), "other");
    }
    EXPECT_EQ(ConfinementFolder(), nullptr);
}

TEST_F(Confinement, DefaultFolderIsTheMappedCOrTheWorkingDirectory) {
    EXPECT_EQ(DefaultConfinementFolder(), Host("jail/data"));
    WriteDrives({"C=" + Host("jail/out/..")});
    EXPECT_EQ(DefaultConfinementFolder(), root_);  // canonical
    WriteDrives({"C=relative"});
    EXPECT_EQ(DefaultConfinementFolder(), "");
    EXPECT_EQ(ConfinementFolderOf(Host("jail/data/x.txt")), "");
    EXPECT_EQ(ConfinementFolderOf("jail"), "");
}

}  // namespace
}  // namespace vx::testing
