/*
 * Tests local_roots, which gathers the home folder, the entries of a volumes folder as drives, and
 * the standard folders under home that exist. It also tests the local_roots command that writes
 * them as JSON. Each test sets HOME and USERPROFILE through ScopedEnv so the machine's own values
 * do not leak in. Home and volumes are built inside a ScratchFolder.
 */
#include "app/local/local_roots.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "local_test_support.hpp"

namespace zantra {
namespace {

using testing::ScopedEnv;
using testing::ScratchFolder;

LocalRoot folder_root(std::string label, std::string path) { return {std::move(label), std::move(path), LocalRootKind::Folder}; }
LocalRoot drive_root(std::string label, std::string path) { return {std::move(label), std::move(path), LocalRootKind::Drive}; }

class LocalRoots : public ::testing::Test {
 protected:
  LocalRoots() {
    home = scratch.folder("ana").string();
    volumes = scratch.folder("volumes").string();
  }
  ScratchFolder scratch;
  std::string home;
  std::string volumes;
};

TEST_F(LocalRoots, HomeThenDrivesInByteOrderThenTheStandardFoldersThatExist) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv home_env("HOME", home);
  scratch.folder("ana/Desktop");
  scratch.folder("elsewhere/Docs");
  // Documents is a link to a folder elsewhere and still counts as a standard folder.
  std::filesystem::create_directory_symlink(scratch.path() / "elsewhere/Docs", home + "/Documents");
  scratch.file("ana/Downloads");  // a file is no folder
  // Movies and Videos both exist; only Movies appears, under the label Vídeos.
  scratch.folder("ana/Movies");
  scratch.folder("ana/Videos");
  scratch.folder("volumes/backup");
  scratch.folder("volumes/Arquivo");
  scratch.folder("volumes/.Trashes");
  scratch.file("volumes/disk.img");
  // A link inside volumes is left out of the drives, while hidden entries and plain files such as
  // disk.img are kept.
  std::filesystem::create_directory_symlink(scratch.path() / "volumes/backup", volumes + "/Macintosh HD");

  // The home root is labelled with its last name; drives follow in byte order, so ".Trashes"
  // precedes "Arquivo", then "backup" and "disk.img".
  const std::vector<LocalRoot> expected = {
      folder_root("ana", home),
      drive_root(".Trashes", volumes + "/.Trashes"),
      drive_root("Arquivo", volumes + "/Arquivo"),
      drive_root("backup", volumes + "/backup"),
      drive_root("disk.img", volumes + "/disk.img"),
      folder_root("Área de trabalho", home + "/Desktop"),
      folder_root("Documentos", home + "/Documents"),
      folder_root("Vídeos", home + "/Movies"),
  };
  EXPECT_EQ(local_roots(volumes), expected);
}

TEST_F(LocalRoots, UserProfileWinsOverHomeAlsoForTheStandardFolders) {
  scratch.folder("other/Pictures");
  scratch.folder("ana/Videos");
  // USERPROFILE's trailing separator stays in the home root's path but is not doubled in the
  // joined Videos path; Pictures under HOME is ignored.
  ScopedEnv profile("USERPROFILE", home + "/");
  ScopedEnv home_env("HOME", (scratch.path() / "other").string());
  const std::vector<LocalRoot> expected = {
      folder_root("ana", home + "/"),
      folder_root("Vídeos", home + "/Videos"),
  };
  // With no volumes folder given, no drives are listed.
  EXPECT_EQ(local_roots(std::nullopt), expected);
}

TEST_F(LocalRoots, HomeWithoutANameIsCalledInicio) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  // None of these ends in a name, so each is labelled Início and keeps its path as set.
  for (const std::string& value : std::vector<std::string>{"/", "", (scratch.path() / "ana/..").string()}) {
    ScopedEnv home_env("HOME", value);
    const auto roots = local_roots(volumes);
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), folder_root("Início", value)) << "HOME=" << value;
  }
}

TEST_F(LocalRoots, WithoutHomeOnlyTheDrivesRemain) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv home_env("HOME", std::nullopt);
  scratch.folder("volumes/USB");
  EXPECT_EQ(local_roots(volumes), std::vector<LocalRoot>{drive_root("USB", volumes + "/USB")});
  // A volumes folder that does not exist adds nothing rather than failing.
  EXPECT_TRUE(local_roots(scratch.text() + "/missing").empty());
}

TEST_F(LocalRoots, VolumeNamesThatAreNotUtf8AreShownWithReplacementCharacters) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv home_env("HOME", std::nullopt);
  scratch.folder("volumes/disco\xFF");
  EXPECT_EQ(local_roots(volumes),
            std::vector<LocalRoot>{drive_root("disco\xEF\xBF\xBD", volumes + "/disco\xEF\xBF\xBD")});
}

TEST_F(LocalRoots, CommandWritesLabelPathAndKind) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv home_env("HOME", home);
  scratch.folder("ana/Downloads");
  const CommandAnswer answer = testing::call_sync_command("local_roots", json::Value(json::Object{}));
  ASSERT_TRUE(answer.ok);
  // The drives between them are this machine's own.
  EXPECT_EQ(answer.json.rfind("[{\"label\":\"ana\",\"path\":\"" + home + "\",\"kind\":\"folder\"}", 0), 0u) << answer.json;
  EXPECT_TRUE(answer.json.ends_with(",{\"label\":\"Downloads\",\"path\":\"" + home + "/Downloads\",\"kind\":\"folder\"}]"))
      << answer.json;
  // A drive root is written with kind "drive".
  EXPECT_EQ(write_local_roots_json({drive_root("USB", "/media/ana/USB")}),
            "[{\"label\":\"USB\",\"path\":\"/media/ana/USB\",\"kind\":\"drive\"}]");
}

}  // namespace
}  // namespace zantra
