// `tarnel install` and `tarnel uninstall` in real repositories: what they
// write into git's configuration and attributes, that a second run changes
// nothing, and that uninstalling gives back the files as they were.
#include <filesystem>

#include "git_fresh_repo.h"

namespace tarnel::e2e {
namespace {

// Runs the tarnel program in a repository cleared of driver settings and then asks git what has
// changed, through its config, check-attr and status commands. The attributes are written to
// .git/info/attributes, which git reads but does not track, so installing leaves nothing to
// commit. Tests save the configuration text before installing and compare it after uninstalling,
// so even an empty section left behind would show. The global test supplies its own home folder
// through environment variables, which the program and git must both be given.
class GitInstallTest : public FreshRepoTest {
 protected:
  std::string Config() const { return ReadText(repo_ + "/.git/config"); }
  std::string Attributes() const { return repo_ + "/.git/info/attributes"; }
  std::string Attribute(const std::string& path) const { return MustGit({"check-attr", "merge", "--", path}); }
};

// One name for each of the twelve installed patterns. p/a.csproj lies in a subfolder, which a
// pattern without a slash must match as well. The files need not exist, since check-attr works on
// names alone.
const std::vector<std::string> kXmlNames = {"a.xml",     "p/a.csproj", "a.vbproj", "a.fsproj", "Directory.Build.props",
                                            "a.targets", "a.resx",     "a.xlf",    "a.xliff",  "App.xaml",
                                            "icon.svg",  "form.ui"};

// Goes through install, install again, uninstall and uninstall again. The repeated runs must
// succeed with code 0 and say that nothing changed.
TEST_F(GitInstallTest, InstallRegistersTheDriverAndUninstallGivesTheRepositoryBack) {
  const std::string before = Config();
  // The later check that uninstall deletes the file depends on this: install has to be what
  // created it.
  ASSERT_FALSE(Exists(Attributes()));

  const Outcome installed = Tarnel({"install"});
  ASSERT_EQ(installed.code, 0) << installed.err;
  // The program's path is in single quotes because git runs the command through a shell, where a
  // space would split it. Git fills in the % placeholders and reads the merged text back from the
  // %A file, so --local is both input and output.
  const std::string driver = "'" + Program("tarnel") +
                             "' git-driver --relaxed --fallback lines --conflict-markers --base %O --local %A "
                             "--remote %B --path %P --marker-size %L --base-label %S --local-label %X "
                             "--remote-label %Y";
  EXPECT_EQ(installed.out,
            "merge.tarnel.name set to Tarnel structural XML merge\n"
            "merge.tarnel.driver set to " +
                driver + "\n" + Attributes() +
                ": merge=tarnel for *.xml *.csproj *.vbproj *.fsproj *.props *.targets *.resx *.xlf "
                "*.xliff *.xaml *.svg *.ui\n");
  EXPECT_EQ(MustGit({"config", "--get", "merge.tarnel.name"}), "Tarnel structural XML merge");
  EXPECT_EQ(MustGit({"config", "--get", "merge.tarnel.driver"}), driver);
  for (const std::string& name : kXmlNames) EXPECT_EQ(Attribute(name), name + ": merge: tarnel");
  // TypeScript shares *.ts with Qt's translations; it is not the driver's.
  EXPECT_EQ(Attribute("src/app.ts"), "src/app.ts: merge: unspecified");
  EXPECT_EQ(Attribute("notes.txt"), "notes.txt: merge: unspecified");
  EXPECT_EQ(MustGit({"status", "--porcelain"}), "") << "nothing to commit";

  const std::string installedConfig = Config();
  const std::string installedAttributes = ReadText(Attributes());
  const Outcome again = Tarnel({"install"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "nothing changed: the driver is installed already\n");
  EXPECT_EQ(Config(), installedConfig);
  EXPECT_EQ(ReadText(Attributes()), installedAttributes);

  const Outcome removed = Tarnel({"uninstall"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "merge.tarnel.name removed\nmerge.tarnel.driver removed\n" + Attributes() +
                             ": removed (nothing else was in it)\n");
  // The raw text is compared, so the section header must go along with its two values.
  EXPECT_EQ(Config(), before);
  EXPECT_FALSE(Exists(Attributes()));
  EXPECT_EQ(Attribute("a.xml"), "a.xml: merge: unspecified");

  const Outcome removedAgain = Tarnel({"uninstall"});
  EXPECT_EQ(removedAgain.code, 0) << removedAgain.err;
  EXPECT_EQ(removedAgain.out, "nothing changed: the driver is not installed\n");
}

// Uninstall may remove only what install added. The user's settings here lie close to the
// driver's: another merge driver, another key under merge, and attribute lines both before and
// after the installed ones.
TEST_F(GitInstallTest, UninstallLeavesTheUsersOwnSettingsAndAttributes) {
  MustGit({"config", "merge.other.driver", "cat %A"});
  MustGit({"config", "merge.conflictStyle", "diff3"});
  std::system(("mkdir -p '" + repo_ + "/.git/info'").c_str());
  const std::string own = "*.png binary\n# mine\n*.json merge=other\n";
  WriteText(Attributes(), own);
  // Taken after the user's settings are made, so the comparison at the end covers them too.
  const std::string before = Config();

  ASSERT_EQ(Tarnel({"install"}).code, 0);
  // Install adds its lines after the existing text and leaves that text as it was.
  EXPECT_TRUE(ReadText(Attributes()).starts_with(own));
  EXPECT_EQ(Attribute("x.json"), "x.json: merge: other");
  // A line the user adds beside the driver's after installing stays too.
  WriteText(Attributes(), ReadText(Attributes()) + "*.cfg merge=other\n");

  const Outcome removed = Tarnel({"uninstall"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "merge.tarnel.name removed\nmerge.tarnel.driver removed\n" + Attributes() +
                             ": merge=tarnel lines removed\n");
  EXPECT_EQ(Config(), before);
  // The installed lines are cut out of the middle: the text before them and the *.cfg line after
  // them close up with nothing between. As other lines remain, the file is kept.
  EXPECT_EQ(ReadText(Attributes()), own + "*.cfg merge=other\n");
}

TEST_F(GitInstallTest, OutsideARepositoryBothAreRefused) {
  const std::string outside = tmp_ / "outside";
  std::system(("mkdir -p '" + outside + "'").c_str());
  for (const std::string command : {"install", "uninstall"}) {
    SCOPED_TRACE(command);
    const Outcome o = Tarnel({command}, outside);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("tarnel " + command +
                                  ": not inside a git repository: run it in one, or use --global (fatal: not a git "
                                  "repository"))
        << o.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing is written there";
  // This runs inside the repository, so the refusal can only come from the extra argument.
  const Outcome extra = Tarnel({"install", "here"});
  EXPECT_EQ(extra.code, 2);
  EXPECT_EQ(extra.err, "usage: tarnel install [--global]\n");
}

// Covers two starting points: no attributes file configured, where install sets
// core.attributesFile and uninstall clears it, and a file the user has already named, where that
// setting must outlast both commands.
TEST_F(GitInstallTest, GlobalInstallSetsTheUsersAttributesFileAndUninstallTakesItBack) {
  // The user's configuration lives in a home of the test's own.
  const std::string home = tmp_ / "home";
  const std::string gitconfig = home + "/.gitconfig";
  std::system(("mkdir -p '" + home + "'").c_str());
  WriteText(gitconfig, "[user]\n\tname = Someone\n");
  // Both variables are needed: HOME decides where ~ leads, and GIT_CONFIG_GLOBAL decides which
  // file git treats as the user's configuration.
  const RunOptions asUser{repo_, {"HOME=" + home, "GIT_CONFIG_GLOBAL=" + gitconfig}, 0};
  const std::string repoConfig = Config();

  const Outcome installed = RunProgram(Program("tarnel"), {"install", "--global"}, asUser);
  ASSERT_EQ(installed.code, 0) << installed.err;
  EXPECT_TRUE(installed.out.starts_with("core.attributesFile set to ~/.config/git/attributes\n")) << installed.out;
  const std::string attributes = home + "/.config/git/attributes";
  // The newlines on both sides make this a match for a whole line, not for part of a longer one.
  EXPECT_NE(ReadText(attributes).find("\n*.xml merge=tarnel\n"), std::string::npos);
  EXPECT_NE(ReadText(gitconfig).find("[merge \"tarnel\"]\n\tname = Tarnel structural XML merge\n"), std::string::npos);
  EXPECT_EQ(Config(), repoConfig) << "the repository is not touched";
  // Git gets the same environment as the program; otherwise it would not read the configuration
  // that was just written and would report the attribute as unspecified.
  const Outcome attribute = RunProgram("/usr/bin/git", {"check-attr", "merge", "--", "a.resx"}, asUser);
  EXPECT_EQ(attribute.out, "a.resx: merge: tarnel\n");
  EXPECT_EQ(RunProgram(Program("tarnel"), {"install", "--global"}, asUser).out,
            "nothing changed: the driver is installed already\n");

  const Outcome removed = RunProgram(Program("tarnel"), {"uninstall", "--global"}, asUser);
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "merge.tarnel.name removed\nmerge.tarnel.driver removed\n" + attributes +
                             ": removed (nothing else was in it)\ncore.attributesFile removed\n");
  EXPECT_EQ(ReadText(gitconfig), "[user]\n\tname = Someone\n");
  EXPECT_FALSE(Exists(attributes));

  // An attributes file the user named already is used as it is.
  const std::string own = home + "/my-attributes";
  WriteText(own, "*.bin binary\n");
  // Replaces the whole configuration, so the second round starts with this one setting and without
  // the [user] section.
  WriteText(gitconfig, "[core]\n\tattributesFile = " + own + "\n");
  ASSERT_EQ(RunProgram(Program("tarnel"), {"install", "--global"}, asUser).code, 0);
  EXPECT_NE(ReadText(own).find("*.ui merge=tarnel\n"), std::string::npos);
  ASSERT_EQ(RunProgram(Program("tarnel"), {"uninstall", "--global"}, asUser).code, 0);
  // The user's line remains, so the file is emptied of the driver's lines but not deleted, unlike
  // the one that install had created.
  EXPECT_EQ(ReadText(own), "*.bin binary\n");
  EXPECT_EQ(ReadText(gitconfig), "[core]\n\tattributesFile = " + own + "\n");
}

}  // namespace
}  // namespace tarnel::e2e
