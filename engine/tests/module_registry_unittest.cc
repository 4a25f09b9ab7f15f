/*
 * Checks how stream, codec and renderer names turn into module names, and how long loaded
 * factories, their objects and their files live. The registry tests load real test modules through
 * the fixture, create and release objects, and then read counters and texts from the modules
 * themselves, so a leak shows on the module's side as well as in the registry's own counts. The
 * rule behind most of them is that a factory stays while it is registered under a name or still
 * has an object. After each registry test the teardown clears the registry and expects the test
 * modules to be gone.
 */
#include "engine/module_registry.h"

#include <gtest/gtest.h>

#include "engine/bridge_factory.h"
#include "engine/module_names.h"
#include "engine/tests/test_modules.h"
#include "plugins/interface/filter_factory.h"

namespace {

TEST(ModuleNames, Table) {
  struct name_case {
    const char* kind;
    const char* name;
    bool found;
    const char* module;
  };
  const name_case cases[] = {
      {"loader", "rtsp://10.0.0.1/live", true, "rtsp"},
      {"loader", "rtsps://h/x", true, "rtsps"},
      {"loader", "file:///clips/a.wav", true, "file"},
      {"loader", "noscheme", true, "noscheme"},
      {"render", "window", true, "Pendra"},
      {"render", "Yandor", true, "Quastor"},
      {"render", "kvr", true, "Trellic"},
      {"render", "trace", true, "Fennet"},
      {"render", "other", false, "before"},
      {"decoder", "h264", true, "h264_decoder"},
      {"decoder", "mpa", true, "mp3_decoder"},
      {"decoder", "amr-nb", true, "amr_decoder"},
      {"decoder", "unified", true, "unified_decoder"},
      {"decoder", "aacp", false, "before"},
      {"decoder", "none", false, "before"},
      {"encoder", "mpa", true, "mp3_encoder"},
      {"encoder", "ac3", true, "ac3_encoder"},
      {"encoder", "amr-wb", false, "before"},
      {"other", "x", true, "before"},
  };
  for (const auto& c : cases) {
    // Set beforehand so that the rows expecting "before" show that a failed lookup leaves the
    // caller's string untouched.
    std::string out = "before";
    EXPECT_EQ(module_name_for(c.kind, c.name, out), c.found) << c.kind << " " << c.name;
    EXPECT_EQ(out, c.module) << c.kind << " " << c.name;
  }
}

// Pins positions as well as contents: an entry added to or moved in the default directory shifts
// the count or the indices checked here.
TEST(ModuleNames, DirectoryOrder) {
  const auto& d = default_module_directory();
  ASSERT_EQ(d.size(), 25u);
  EXPECT_EQ(d[0].module_name, "rtsp");
  EXPECT_EQ(d[0].file, "Tellan.dll");
  EXPECT_EQ(d[1].load_name, "Brosk.dll");
  EXPECT_EQ(d[7].module_name, "Fennet");
  EXPECT_EQ(d[9].file, "mp4v_decoder.dll");
  EXPECT_EQ(d.back().module_name, "speex_encoder");
}

class ModuleRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Cleared here because the member itself is destroyed only after TearDown, too late for the
    // checks below. A new test module has to be added to the list to be covered by them.
    registry_.clear();
    for (const char* m : {"test_factory", "test_factory_b", "test_no_type", "test_null_load", "test_unknown_type",
                          "test_bridge_renderer"}) {
      EXPECT_FALSE(module_loaded(m)) << m;
    }
  }
  // Load name, user agent and version are fixed, so two calls with the same name, module and
  // config describe the same entry; a test that wants a different one changes the config.
  bool load(const char* name, const char* module, const char* config = "cfg") {
    return registry_.load_module(name, "load-name", test_module(module), config, "ZARN/1.4.40", "KVR1");
  }
  module_registry registry_;
};

TEST_F(ModuleRegistryTest, LoadsWhatItCanAndFreesTheRest) {
  struct load_case {
    const char* module;
    bool registered;
  };
  const load_case cases[] = {
      {"test_factory", true},       {"test_no_type", true},      {"test_bridge_renderer", true},
      {"test_null_load", false},    {"test_unknown_type", false}, {"no_such_module", false},
  };
  // Each module is registered under its own name, so no case replaces another and the three good
  // ones add up to the final count. A refused module must also leave no file loaded.
  for (const auto& c : cases) {
    EXPECT_EQ(load(c.module, c.module), c.registered) << c.module;
    EXPECT_EQ(registry_.has_factory(c.module), c.registered) << c.module;
    EXPECT_EQ(module_loaded(c.module), c.registered) << c.module;
  }
  EXPECT_EQ(registry_.factory_count(), 3u);
}

TEST_F(ModuleRegistryTest, ObjectsCarryTheCallersStrings) {
  ASSERT_TRUE(load("rtsp", "test_factory"));
  // The module was loaded with KVR1, yet the object gets KVR4: user agent and version come from
  // the create call, while load name and config are those kept from loading.
  filter_object* live = registry_.create_object("rtsp", nullptr, "ZARN/1.4.40", "KVR4");
  EXPECT_EQ(module_text("test_factory", "test_last_create"), "KVR4|ZARN/1.4.40|load-name|cfg");
  filter_object* playback = registry_.create_object("rtsp", nullptr, "ZARN/1.4.40", "KVR1");
  EXPECT_EQ(module_text("test_factory", "test_last_create"), "KVR1|ZARN/1.4.40|load-name|cfg");
  EXPECT_EQ(module_counter("test_factory", "test_objects_alive"), 2);
  EXPECT_EQ(registry_.object_count(), 2u);
  registry_.release_object(live);
  registry_.release_object(playback);
  registry_.release_object(playback);  // not recorded any more: left alone
  EXPECT_EQ(module_counter("test_factory", "test_objects_alive"), 0);
  EXPECT_EQ(registry_.create_object("missing", nullptr, "", ""), nullptr);
}

TEST_F(ModuleRegistryTest, ReplacedFactoryLivesUntilItsLastObject) {
  ASSERT_TRUE(load("rtsp", "test_factory"));
  filter_object* old_object = registry_.create_object("rtsp", nullptr, "ua", "KVR4");
  ASSERT_TRUE(load("rtsp", "test_factory_b"));
  filter_object* new_object = registry_.create_object("rtsp", nullptr, "ua", "KVR4");
  EXPECT_EQ(module_counter("test_factory", "test_objects_alive"), 1);
  EXPECT_EQ(module_counter("test_factory_b", "test_objects_alive"), 1);
  registry_.release_object(old_object);  // through the first factory, which then goes with its file
  EXPECT_FALSE(module_loaded("test_factory"));
  EXPECT_EQ(module_counter("test_factory_b", "test_objects_alive"), 1);
  registry_.release_object(new_object);
  // With no objects left this factory still stays, unlike the first one, because it is the one
  // registered under "rtsp".
  EXPECT_EQ(module_counter("test_factory_b", "test_factories_alive"), 1);
}

TEST_F(ModuleRegistryTest, ReplacedFactoryWithoutObjectsIsFreedAtOnce) {
  ASSERT_TRUE(load("rtsp", "test_factory"));
  ASSERT_TRUE(load("rtsp", "test_factory_b"));
  EXPECT_FALSE(module_loaded("test_factory"));
  EXPECT_EQ(registry_.factory_count(), 1u);
}

TEST_F(ModuleRegistryTest, SameModuleAgainIsNotReloaded) {
  ASSERT_TRUE(load("rtsp", "test_factory"));
  filter_object* object = registry_.create_object("rtsp", nullptr, "ua", "KVR1");
  ASSERT_TRUE(load("rtsp", "test_factory"));
  // The identical load answers true but makes no second factory.
  EXPECT_EQ(module_counter("test_factory", "test_factories_alive"), 1);
  ASSERT_TRUE(load("rtsp", "test_factory", "other configuration"));  // a different text is a new entry
  EXPECT_EQ(module_counter("test_factory", "test_factories_alive"), 2);
  // The object was the last hold on the replaced factory, so the count falls from two to one; the
  // file stays loaded for the new one.
  registry_.release_object(object);
  EXPECT_EQ(module_counter("test_factory", "test_factories_alive"), 1);
}

TEST_F(ModuleRegistryTest, FailedReplacementKeepsThePreviousFactory) {
  ASSERT_TRUE(load("rtsp", "test_factory"));
  // The load fails under a name already in use, so the old entry may be given up only once the new
  // factory exists.
  EXPECT_FALSE(load("rtsp", "test_null_load"));
  EXPECT_TRUE(registry_.has_factory("rtsp"));
  EXPECT_TRUE(module_loaded("test_factory"));
}

TEST_F(ModuleRegistryTest, ClearDestroysObjectsThenFactories) {
  ASSERT_TRUE(load("rtsp", "test_factory"));
  ASSERT_TRUE(load("Fennet", "test_bridge_renderer"));
  // Both objects are left unreleased on purpose: clear() has to destroy them while the module code
  // they run on is still loaded.
  registry_.create_object("rtsp", nullptr, "ua", "KVR1");
  registry_.create_object("Fennet", nullptr, "ua", "KVR4");
  EXPECT_EQ(module_counter("test_bridge_renderer", "test_objects_alive"), 1);
  registry_.clear();
  EXPECT_EQ(registry_.factory_count(), 0u);
  EXPECT_EQ(registry_.object_count(), 0u);
}

TEST_F(ModuleRegistryTest, DirectoryLoadsOncePerLife) {
  registry_.set_module_folder(TEST_MODULE_DIR);
  // The last two entries cannot be loaded; they are skipped without failing the rest, hence two
  // factories from four entries.
  registry_.set_directory({{"rtsp", "test_factory.dll", ""},
                           {"Fennet", "test_bridge_renderer.dll", ""},
                           {"null", "test_null_load.dll", ""},
                           {"absent", "Absent.dll", ""}});
  registry_.load_directory("ZARN/1.4.40", "KVR1");
  EXPECT_EQ(registry_.factory_count(), 2u);
  registry_.load_directory("ZARN/1.4.40", "KVR1");
  EXPECT_EQ(module_counter("test_factory", "test_factories_alive"), 1);
  registry_.clear();
  registry_.load_directory("ZARN/1.4.40", "KVR1");  // cleared: loads again
  EXPECT_EQ(registry_.factory_count(), 2u);
}

TEST_F(ModuleRegistryTest, BridgeRendererObjects) {
  ASSERT_TRUE(load("Fennet", "test_bridge_renderer"));
  filter_object* object = registry_.create_object("Fennet", nullptr, "ZARN/1.4.40", "KVR4");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(module_text("test_bridge_renderer", "test_names"), "ZARN/1.4.40|KVR4");
  EXPECT_EQ(object->get_kind(), 1);
  filter_result result;
  object->open(&result, 0, nullptr);
  EXPECT_EQ(result.code, 0);
  // A marker address that is only compared, not followed: it shows that get_pin leaves the
  // caller's pointer as it was.
  IPin* pin = reinterpret_cast<IPin*>(0x1234);
  object->get_pin(&result, 4, &pin);
  EXPECT_EQ(pin, reinterpret_cast<IPin*>(0x1234));
  object->command(5517, 0, 0, nullptr);
  EXPECT_EQ(object->get_counter(), 1u);
  EXPECT_EQ(object->get_video_format(), nullptr);
  registry_.release_object(object);  // back through the module's unload
  EXPECT_EQ(module_counter("test_bridge_renderer", "test_objects_alive"), 0);
}

}  // namespace
