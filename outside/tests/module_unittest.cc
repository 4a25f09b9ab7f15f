// Each module file through its exports and its plug-in object, as the
// engine drives them: load, create, open, join a graph, pins, switches.
#include <gtest/gtest.h>

#include <cstring>

#include "outside/tests/module_loader.h"
#include "plugins/interface/tests/recording_host.h"
#include "platform/media/filter_graph.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/option_block.h"

namespace outside_test {
namespace {

// The kinds are the numbers handed to get_pin; for any other kind the module must give no pin.
struct module_case {
  const char* file;
  int in_kind;
  int out_kind;  // -1: a sink
};

// Audio modules take kind 1 and give kind 3; video modules take kind 0 and give kind 2. This holds
// for encoders and decoders alike, so the kind says nothing about whether the data is coded.
const module_case kModules[] = {
    {"speex_encoder.dll", 1, 3}, {"aac_encoder.dll", 1, 3},   {"mp3_encoder.dll", 1, 3},
    {"amr_encoder.dll", 1, 3},   {"amr_decoder.dll", 1, 3},   {"ac3_decoder.dll", 1, 3},
    {"speex_decoder.dll", 1, 3}, {"aac_decoder.dll", 1, 3},   {"mp3_decoder.dll", 1, 3},
    {"unified_decoder.dll", 1, 3}, {"h264_encoder.dll", 0, 2}, {"mjpeg_encoder.dll", 0, 2},
    {"mp4v_encoder.dll", 0, 2},  {"h264_decoder.dll", 0, 2},  {"mjpeg_decoder.dll", 0, 2},
    {"mp4v_decoder.dll", 0, 2},
};

// The result code is not returned; a failed creation shows as a null pointer, which the caller has
// to test.
CComPtr<IGraphBuilder> new_graph() {
  CComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  return graph;
}

void PrintTo(const module_case& c, std::ostream* os) { *os << c.file; }

class ModuleFile : public ::testing::TestWithParam<module_case> {};

TEST_P(ModuleFile, IsAFactoryModuleWhoseObjectJoinsAGraph) {
  const module_case& c = GetParam();
  // Declared before the host and the graph, so it is destroyed after them and the module's code
  // stays loaded while the graph lets go of its references.
  loaded_module module(c.file);
  ASSERT_TRUE(module.loaded()) << c.file;
  EXPECT_EQ(module.export_value("get_module_type"), 0);
  EXPECT_EQ(module.export_value("get_filter_type"), 0);
  ASSERT_NE(module.factory(), nullptr);
  EXPECT_EQ(module.factory()->name(), c.file);

  recording_host host;
  filter_object* object = module.factory()->create(&host);
  ASSERT_NE(object, nullptr);
  filter_result result{};
  CComPtr<IGraphBuilder> graph = new_graph();
  ASSERT_TRUE(graph);
  object->join_graph(&result, graph);
  EXPECT_EQ(result.code, RESULT_EMPTY_INSTANCE) << "join before open";
  // The refused join above must leave the object usable: opening it now and joining again has to
  // succeed. Null with size 0 stands for no options.
  object->open(&result, 0, nullptr);
  ASSERT_EQ(result.code, 0) << result.text;
  EXPECT_STREQ(result.text, "[0] ok");
  object->join_graph(&result, graph);
  ASSERT_EQ(result.code, 0) << result.text;

  // The loop goes past the kinds in the table on purpose. An unsupported kind is no error: the
  // code stays 0 and only the null pin tells.
  for (int kind = 0; kind <= 5; ++kind) {
    IPin* pin = nullptr;
    object->get_pin(&result, kind, &pin);
    EXPECT_EQ(result.code, 0);
    bool expected = kind == c.in_kind || kind == c.out_kind;
    EXPECT_EQ(pin != nullptr, expected) << c.file << " kind " << kind;
    if (!pin) continue;
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, kind == c.in_kind ? PINDIR_INPUT : PINDIR_OUTPUT);
    // get_pin hands over a reference, which has to be released before the module is unloaded.
    pin->Release();
  }
  // Codes that are not ours pass without effect.
  object->command(4001, 0, 0, nullptr);
  object->command(5516, 0, 0, nullptr);
  object->leave_graph(&result, graph);
  EXPECT_EQ(result.code, 0);
  // The object goes back to the factory that made it, while the host it was given still exists.
  module.factory()->destroy(object);
}

// The name is cut at the dot because gtest accepts only letters, digits and underscores in a
// parameter name.
INSTANTIATE_TEST_SUITE_P(Directory, ModuleFile, ::testing::ValuesIn(kModules), [](const auto& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.'));
});

TEST(ModuleFile, AudioEncoderRefusesABrokenOptionBlock) {
  loaded_module module("speex_encoder.dll");
  ASSERT_NE(module.factory(), nullptr);
  recording_host host;
  filter_object* object = module.factory()->create(&host);
  filter_result result{};
  // An entry is a four-byte key, a two-byte length and the value. Here the length says 40 but only
  // two bytes follow.
  const unsigned char broken[] = {'l', 'A', 'm', 'p', 40, 0, 1, 2};  // value runs past the end
  object->open(&result, sizeof broken, broken);
  EXPECT_EQ(result.code, RESULT_INVALID_PARAM);
  option_writer w;
  w.add_int("lAmp", -40);
  w.add_int("hAmp", 40);
  // Two entries of 4 + 2 + 4 bytes each.
  ASSERT_EQ(w.size(), 20u);
  // The same object is opened again, so a refused block must not leave it unusable.
  object->open(&result, w.size(), w.data());
  EXPECT_EQ(result.code, 0);
  module.factory()->destroy(object);
}

TEST(Trellic, OpensWithTheSendingSessionsBlock) {
  loaded_module module("Trellic.dll");
  ASSERT_NE(module.factory(), nullptr);
  EXPECT_EQ(module.export_value("get_module_type"), 0);
  recording_host host;
  filter_object* object = module.factory()->create(&host);
  filter_result result{};
  option_writer w;
  w.add_byte("rcfh", 1);
  w.add_text("r1k1", "key");
  w.add_text("rvid", "relay-7");
  w.add_text("sdid", "session-3");
  w.add_int("gsid", 12);
  object->open(&result, w.size(), w.data());
  ASSERT_EQ(result.code, 0);
  CComPtr<IGraphBuilder> graph = new_graph();
  object->join_graph(&result, graph);
  ASSERT_EQ(result.code, 0);
  IPin* pins[6] = {};
  // Each kind is asked once and the pins are kept, so the checks can compare all six slots. Only
  // the two input kinds exist, since this module ends the graph.
  for (int kind = 0; kind < 6; ++kind) object->get_pin(&result, kind, &pins[kind]);
  EXPECT_TRUE(pins[0] && pins[1]);
  EXPECT_FALSE(pins[2] || pins[3] || pins[4] || pins[5]);
  for (IPin* p : pins)
    if (p) p->Release();
  // Nothing connected: nothing to describe.
  EXPECT_EQ(object->get_video_format(), nullptr);
  EXPECT_EQ(object->get_audio_format(), nullptr);
  EXPECT_EQ(object->get_video_codec(), 0);
  // The block ends inside the entry's length field: after the four key bytes only one of the two
  // length bytes is there.
  const unsigned char broken[] = {'r', '1', 'k', '1', 9};
  object->open(&result, sizeof broken, broken);
  EXPECT_EQ(result.code, RESULT_INVALID_PARAM);
  // The graph was joined before the refused second open, so the object still has to be taken out
  // of it.
  object->leave_graph(&result, graph);
  module.factory()->destroy(object);
}

}  // namespace
}  // namespace outside_test
