// The mask propagation's object memory as stored in the host's cache, its execution shapes and its networks' names.
#include "libs/neural/kit/kit_fixture.h"
#include "neural/kit/models/qt.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Checks the mask propagation's support code without running a network: byte layouts, slot choice,
// shape and name selection, parameter parsing, keyed locks and cached JSON. The memory tests size
// and initialise one buffer, bind a MemoryState to it, add entries through its objects and read
// the raw arrays back. Their canvas is a single cell, so an entry's place follows from its slot
// and channel count alone. The remaining tests feed small hand-made configurations to the parsers
// and selectors and compare exact results, with values chosen on both sides of each limit.
QT::RenderConfig Config(int h, int w, int objects, int tMax, int pMax, ML::DataType type = ML::DataType::F32) {
  QT::RenderConfig config;
  config.execH = h, config.execW = w, config.numObjects = objects, config.tMax = tMax, config.pMax = pMax;
  config.dataType = type;
  return config;
}

TEST(QtMemory, TheStoredLayoutHasTheSizesOfItsArrays) {
  const QT::RenderConfig config = Config(480, 864, 1, 8, 4, ML::DataType::F16);
  // Sizes can be asked for without any memory, hence the null block.
  EXPECT_EQ(QT::ObjectState(nullptr, config, 2).byteSize, 10'825'136u);
  // The whole memory takes 12 bytes more than its single object.
  EXPECT_EQ(QT::MemoryState::requiredSize(config, {2}), 10'825'148u);
  // More key frames than permanent slots add the overflow arrays.
  EXPECT_EQ(QT::ObjectState(nullptr, config, 6).byteSize, 10'825'136u + 7'484'448u);
  // The summaries follow the entry types, and the overflow tables come last: 1620 cells, 8 entries, half floats.
  std::vector<uint8_t> block(10'825'136u + 7'484'448u);
  const QT::ObjectState object(block.data(), config, 6);
  EXPECT_EQ(object.summary - object.hidden, 10'808'688);
  // The two summaries take 8'224 bytes each, and 10'808'688 + 2 × 8'224 = 10'825'136 is where the
  // overflow begins, the full size of an object without one.
  EXPECT_EQ(object.summaryAux - object.hidden, 10'808'688 + 8'224);
  EXPECT_EQ(object.overflowFrames - object.hidden, 10'825'136);
  // The six overflow values of 1620 × 256 half floats must end exactly at the block's end; a gap
  // or an overrun would break the equality.
  EXPECT_EQ(object.overflowValues - object.hidden + ptrdiff_t(1620) * 256 * 2 * 6, ptrdiff_t(block.size()));
}

class QtObjectMemory : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    context = openContext();
  }
  // The context is released before the base fixture takes down what it was opened from.
  void TearDown() override {
    context.reset();
    KitTest::TearDown();
  }
  /// Four entry tensors for a 16 × 16 canvas (one cell) whose every element is `value`.
  std::vector<std::shared_ptr<ML::BackendTensor>> Entry(float value) {
    std::vector<std::shared_ptr<ML::BackendTensor>> tensors;
    // The order is that of the arguments of addPixelMemoryEntry; the 256 channels come last and
    // are the ones read back from memValues.
    for (int64_t channels : {64, 1, 64, 256}) {
      tensors.push_back(context->createTensor({1, 1, 1, channels}, ML::DataType::F32));
      const std::vector<float> values(size_t(channels), value);
      tensors.back()->set(values.data());
    }
    return tensors;
  }
  void Add(QT::ObjectState& object, QT::PixelMemoryEntryType type, int frame, float value) {
    const auto t = Entry(value);
    // With the spacing of 5, a working entry's slot is the number of permanent slots in use plus
    // (frame / 5) modulo the slots left.
    object.addPixelMemoryEntry(type, frame, 5, t[0], t[1], t[2], t[3]);
  }
  // `index` counts four-byte elements, not bytes, so this suits F32 configurations only. With one
  // cell, slot k of memValues starts at index k × 256.
  static float Value(const uint8_t* array, int index) {
    float value;
    std::memcpy(&value, array + 4 * size_t(index), 4);
    return value;
  }
  static int32_t Int(const uint8_t* array, int index) {
    int32_t value;
    std::memcpy(&value, array + 4 * size_t(index), 4);
    return value;
  }
  // `counts` holds the key frames expected of each object. They determine the size, so the buffer
  // is resized for them before it is initialised with the same list.
  ML::Ptr<ML::Buffer> Fresh(const QT::RenderConfig& config, const std::vector<int>& counts) {
    ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
    buffer->resize(QT::MemoryState::requiredSize(config, counts));
    QT::MemoryState::initialize(buffer, config, counts);
    return buffer;
  }
  std::shared_ptr<ML::ModelContext> context;
};

TEST_F(QtObjectMemory, KeyFramesFillTheFirstSlotsAndWorkingEntriesARing) {
  const QT::RenderConfig config = Config(16, 16, 2, 6, 3);
  const ML::Ptr<ML::Buffer> buffer = Fresh(config, {3, 0});
  QT::MemoryState memory(buffer, config);
  EXPECT_EQ(memory.initialized(), 0);
  EXPECT_EQ(memory.keyframeCount(0), 3);
  QT::ObjectState& object = memory.objects[0];
  // A mask of 1 marks a slot with nothing in it; writing an entry turns it to 0, as checked for
  // slot 5 below.
  for (int t = 0; t < 6; ++t) EXPECT_EQ(Value(object.entryMask, t), 1.0f);
  for (int k = 0; k < 3; ++k) Add(object, QT::PixelMemoryEntryType::Permanent, k * 10, float(k + 1));
  for (int k = 0; k < 3; ++k) {
    // Type 1 is a permanent entry, 2 a working one, and 0 a slot not yet taken.
    EXPECT_EQ(Int(object.entryTypes, k), 1);
    EXPECT_EQ(Value(object.memValues, k * 256), float(k + 1));
  }
  // Three working slots after the three permanent ones: counters 5, 10, 15 and 20 take slots 4, 5, 3 and 4.
  for (int counter : {5, 10, 15, 20}) Add(object, QT::PixelMemoryEntryType::Working, counter, float(100 + counter));
  // Counter 15 gives 3 + (15 / 5) mod 3 = 3, the first slot after the key frames.
  EXPECT_EQ(Value(object.memValues, 3 * 256), 115.0f);
  // Counter 20 wraps round to slot 4 and replaces the 105 written for counter 5.
  EXPECT_EQ(Value(object.memValues, 4 * 256), 120.0f);
  EXPECT_EQ(Value(object.memValues, 5 * 256), 110.0f);
  EXPECT_EQ(Int(object.entryTypes, 3), 2);
  EXPECT_EQ(Value(object.entryMask, 5), 0.0f);
  // An object without key frames uses every slot for working entries; a bound view finds what was written.
  Add(memory.objects[1], QT::PixelMemoryEntryType::Working, 5, 7.0f);
  const QT::MemoryState again(buffer, config);
  // Without permanent entries all six slots form the ring, so counter 5 lands in slot 0 + 1 mod 6
  // = 1.
  EXPECT_EQ(Value(again.objects[1].memValues, 1 * 256), 7.0f);
  EXPECT_EQ(Value(again.objects[0].memValues, 4 * 256), 120.0f);
}

TEST_F(QtObjectMemory, MoreKeyFramesThanSlotsLoadTheNearestInTime) {
  const QT::RenderConfig config = Config(16, 16, 1, 6, 4);
  const ML::Ptr<ML::Buffer> buffer = Fresh(config, {6});
  QT::MemoryState memory(buffer, config);
  QT::ObjectState& object = memory.objects[0];
  // The four permanent slots carry their type from the start, although the key frames go to the
  // overflow and reach these slots only when loaded.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Int(object.entryTypes, k), 1);
  EXPECT_EQ(Int(object.entryTypes, 4), 0);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(Int(object.overflowFree, j), 1);
  for (int frame : {0, 40, 80, 120, 160, 200}) Add(object, QT::PixelMemoryEntryType::Permanent, frame, float(frame));
  try {
    // All six overflow places are taken by now, so one more has to throw instead of replacing a
    // key frame.
    Add(object, QT::PixelMemoryEntryType::Permanent, 240, 240);
    ADD_FAILURE() << "a seventh key frame was kept";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("Attempting to save more keyframes than expected!"), std::string::npos);
  }
  // The distances from frame 100 are 100, 60, 20, 20, 60 and 100, so 80 and 120 come first, then
  // 40 and 160; 0 and 200 stay out.
  object.loadPermanentMemoryFromOverflow(100);
  std::vector<float> loaded;
  for (int k = 0; k < 4; ++k) loaded.push_back(Value(object.memValues, k * 256));
  // Two frames at the same distance may load in either order. Sorting within each pair allows
  // that, yet still requires the nearer pair in the first two slots.
  std::sort(loaded.begin(), loaded.begin() + 2);
  std::sort(loaded.begin() + 2, loaded.end());
  EXPECT_EQ(loaded, (std::vector<float>{80, 120, 40, 160}));
  // Working entries start after the permanent slots.
  Add(object, QT::PixelMemoryEntryType::Working, 5, 1.0f);
  // Six key frames occupy only pMax = 4 slots, which leaves two for the ring: 4 + 1 mod 2 = 5.
  EXPECT_EQ(Value(object.memValues, 5 * 256), 1.0f);
}

TEST(QtModel, ExecutionShapesAndNetworkNames) {
  const auto shapes = [](std::vector<std::array<const char*, 2>> classes) {
    nlohmann::json list = nlohmann::json::array();
    // Height comes first in each pair, and the same sizes serve all three shapes.
    const std::map<std::string, std::pair<int, int>> sizes = {
        {"small", {384, 672}}, {"medium", {480, 864}}, {"large", {720, 1280}}};
    for (const auto& [shape, size] : classes)
      list.push_back({{"h", sizes.at(size).first}, {"w", sizes.at(size).second}, {"shape", shape}, {"size", size}});
    return list;
  };
  const auto params = [&](nlohmann::json execShapes) {
    return QT::ModelParams(ModelInfo(kit_fixture::modelEntry(
        "qt", "", {{"execShapes", execShapes}, {"tMax", 8}, {"pMax", 4}, {"objsMax", 3}, {"submodelsInfo", {}}})));
  };
  const QT::ModelParams all = params(shapes({{"horizontal", "small"},
                                             {"horizontal", "medium"},
                                             {"horizontal", "large"},
                                             {"square", "medium"},
                                             {"vertical", "medium"}}));
  // The entry above gives no skip channels, so this is the value used when they are left out.
  EXPECT_EQ(all.skipChannels[0], 512);
  using Shape = ML::Plugin::HostParamMaskPropagation_ExecShape;
  using Size = ML::Plugin::HostParamMaskPropagation_ExecSize;
  struct Case {
    int height, width;
    const char* shape;
  };
  // Width over height decides. A ratio of 1.15 is still square, and so is 0.870, while 0.869 falls
  // below 1 / 1.15 ≈ 0.8696 and is vertical. A height of zero must give a shape too.
  for (const Case& c : std::vector<Case>{{500, 1000, "horizontal"},
                                         {1000, 1150, "square"},
                                         {1000, 869, "vertical"},
                                         {1000, 870, "square"},
                                         {0, 10, "horizontal"},
                                         {0, 0, "square"}})
    EXPECT_EQ(all.selectExecShape(Shape::Auto, Size::Medium, c.height, c.width).shape, c.shape) << c.width;
  // The limits lie midway between the declared widths: (672 + 864) / 2 = 768 and (864 + 1280) / 2
  // = 1072. An extent exactly on a limit takes the larger size.
  for (const auto& [extent, size] :
       std::vector<std::pair<int, const char*>>{{767, "small"}, {768, "medium"}, {1071, "medium"}, {1072, "large"}})
    EXPECT_EQ(all.selectAutoSize("horizontal", 100, extent), size) << extent;
  try {
    // Auto settles on small for 500 × 500, but square is declared in medium only; the selection
    // throws rather than falling back to another size.
    all.selectExecShape(Shape::Square, Size::Auto, 500, 500);
    ADD_FAILURE() << "no small square shape is declared";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("shape='square' size='small'"), std::string::npos);
  }

  QT::RenderConfig config = Config(480, 864, 3, 8, 4);
  // The result is a tuple of the network's file name, the name of this variant and the load
  // options. An entry without a name counts as "md".
  const auto spec = [&](nlohmann::json info) {
    return QT::Submodel(nullptr, info.value("name", "md"), info).loadSpec("qtm2", config);
  };
  const auto fixed =
      nlohmann::json{{"learned", false}, {"model_supports_dynamic_shapes", false}, {"shapes_depend_on", {"h", "w"}}};
  EXPECT_EQ(std::get<0>(spec(fixed)), "qt/qt_md_480x864");
  EXPECT_EQ(std::get<1>(spec(fixed)), "md_480x864");
  nlohmann::json learned = fixed;
  learned["learned"] = true;
  // A learned network is looked up under the model's own name, "qtm2", the others under the common
  // "qt".
  EXPECT_EQ(std::get<0>(spec(learned)), "qt/qtm2_md_480x864");
  const auto readout = spec({{"name", "get_readout"},
                             {"learned", false},
                             {"model_supports_dynamic_shapes", true},
                             {"override_dynamic_shapes", true},
                             {"shapes_depend_on", {"th16w16", "h_out"}}});
  // One file serves all sizes when shapes are dynamic, so its name has no size; the variant's name
  // has one, because the overrides tie it to 480 × 864.
  EXPECT_EQ(std::get<0>(readout), "qt/qt_get_readout");
  EXPECT_EQ(std::get<1>(readout), "get_readout_480x864");
  // The dimension is fixed to the cells of all entries: 480 / 16 = 30 rows, 864 / 16 = 54 columns
  // and tMax = 8.
  EXPECT_EQ(std::get<2>(readout), nlohmann::json({{"free_dim_overrides", {{"th16w16", 30 * 8 * 54}}}}));
  const auto none = spec({{"name", "rle_encoder"},
                          {"learned", false},
                          {"model_supports_dynamic_shapes", false},
                          {"shapes_depend_on", nlohmann::json::array()}});
  // With no shapes to depend on, the size part is empty but its underscore remains, and the file
  // must be named that way.
  EXPECT_EQ(std::get<0>(none), "qt/qt_rle_encoder_");
}

// One object's mask in bytes of the data type, at the exec size and at a quarter of it with each side truncated first.
TEST(QtModel, OneObjectsMaskSizesAreInBytesOfTheDataType) {
  struct Case {
    int h, w;
    ML::DataType type;
    size_t exec, exec4;
  };
  // In the last case the quarter size is 4 × 7 × 2 = 56 bytes; dividing the area of 540 by 16
  // would give 33 elements instead of 28. The configuration has two objects, so a size for both
  // would show as well.
  for (const Case& c : {Case{480, 864, ML::DataType::F32, 480 * 864 * 4, 120 * 216 * 4},
                        Case{480, 864, ML::DataType::F16, 480 * 864 * 2, 120 * 216 * 2},
                        Case{18, 30, ML::DataType::F16, 18 * 30 * 2, 4 * 7 * 2}}) {
    const QT::RenderConfig config = Config(c.h, c.w, 2, 8, 4, c.type);
    EXPECT_EQ(config.maskSize_exec_singleObject(), c.exec) << c.h << "x" << c.w;
    EXPECT_EQ(config.maskSize_exec4_singleObject(), c.exec4) << c.h << "x" << c.w;
  }
  const QT::RenderConfig unknown = Config(16, 16, 1, 8, 4, ML::DataType(250));
  // The out-of-range text is the same with every standard library.
  for (const auto& size : {std::function([&] { return unknown.maskSize_exec_singleObject(); }),
                           std::function([&] { return unknown.maskSize_exec4_singleObject(); })}) {
    try {
      size();
      ADD_FAILURE() << "an unknown data type has a size";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "unordered_map::at: key not found");
    }
  }
}

// A model's parameters are parsed on its first request and kept: a later request sees the first parse, also after the
// entry has changed; a parse that fails keeps nothing.
TEST(QtModel, ParametersAreParsedOncePerModel) {
  const auto entry = [](int tMax) {
    return ModelInfo(kit_fixture::modelEntry(
        "qt", "",
        {{"execShapes", nlohmann::json::array()}, {"tMax", tMax}, {"pMax", 2}, {"objsMax", 3}, {"submodelsInfo", {}}}));
  };
  std::unordered_map<std::string, QT::ModelParams> parsed;
  const QT::ModelParams& first = QT::FindModelParams(parsed, entry(8));
  EXPECT_EQ(first.tMax, 8);
  // The model id is unchanged, so tMax = 12 is ignored and the very same object comes back.
  const QT::ModelParams& again = QT::FindModelParams(parsed, entry(12));
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again.tMax, 8);
  ModelInfo broken = entry(8);
  broken.modelId = "qt-broken";
  broken.params.erase("tMax");
  EXPECT_THROW(QT::FindModelParams(parsed, broken), ML::Exception);
  broken.params["tMax"] = 6;
  // Had the failed parse left an entry under this id, the lookup would return that instead of
  // parsing the repaired parameters.
  EXPECT_EQ(QT::FindModelParams(parsed, broken).tMax, 6);
}

// Permanent entries may fill the whole memory, but no more of them are accepted than it has room for; any exec size is.
TEST(QtModel, PermanentEntriesMustFitTheMemory) {
  const auto entry = [](int tMax, int pMax) {
    const nlohmann::json shapes = {{{"h", 100}, {"w", 200}, {"shape", "horizontal"}, {"size", "small"}}};
    return ModelInfo(kit_fixture::modelEntry(
        "qt", "", {{"execShapes", shapes}, {"tMax", tMax}, {"pMax", pMax}, {"objsMax", 3}, {"submodelsInfo", {}}}));
  };
  EXPECT_EQ(QT::ModelParams(entry(4, 4)).pMax, 4);
  // Neither 100 nor 200 is a multiple of 16, and no permanent slots at all is allowed.
  EXPECT_EQ(QT::ModelParams(entry(4, 0)).execShapes.at(0).w, 200);
  EXPECT_THROW(QT::ModelParams(entry(4, 5)), ML::Exception);
  EXPECT_THROW(QT::ModelParams(entry(4, -1)), ML::Exception);
  // pMax = 0 would fit here; it is the memory without any entries that is refused.
  EXPECT_THROW(QT::ModelParams(entry(0, 0)), ML::Exception);
}

}  // namespace

namespace {

// Renders of one propagation and direction run one after another; another key never waits, and a key that every
// lock is done with leaves no entry behind.
TEST(QtKeyedMutex, OneKeyAtATimeOthersFreelyAndNothingLeftBehind) {
  QT::KeyedMutex mutexes;
  std::atomic<bool> secondHeld{false};
  // "a" is taken before the thread starts, so the thread is certain to find it held.
  QT::KeyedMutex::Lock first = mutexes.lock("a");
  std::thread waiting([&] {
    const QT::KeyedMutex::Lock second = mutexes.lock("a");
    secondHeld = true;
  });
  { const QT::KeyedMutex::Lock other = mutexes.lock("b"); }
  // The pause gives the thread time to get in wrongly. A slow start of the thread cannot make the
  // check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondHeld);
  // Assigning another lock over the first releases "a", which lets the waiting thread in.
  first = mutexes.lock("c");
  waiting.join();
  EXPECT_TRUE(secondHeld);
  // After the join the thread's lock is gone too, which leaves "c" as the one key in use.
  EXPECT_EQ(mutexes.keysInUse(), 1u);
  first = QT::KeyedMutex::Lock();
  EXPECT_EQ(mutexes.keysInUse(), 0u);
  // Dropping a key that was never locked has to pass without an error.
  mutexes.drop("never");
}

// A value is stored as exactly the bytes of its BSON document, and a second value under the same key leaves the first.
TEST(CachedJson, TheFirstValueStaysAndIsExactlyItsDocument) {
  test_host::Host host;
  const nlohmann::json first = {{"roi", {1, 2, 3, 4}}}, second = {{"roi", {5}}};
  const ML::Ptr<ML::Buffer> stored =
      ML::Util::getResultOrThrow(ML::putCachedJson(host, nullptr, ML::MakeString("k"), first));
  // The second store must report success although its value is not kept; a failure would throw
  // here.
  ML::Util::getResultOrThrow(ML::putCachedJson(host, nullptr, ML::MakeString("k"), second));
  const ML::Ptr<ML::Buffer> back = ML::Util::getResultOrThrow(host.getCached(nullptr, ML::MakeString("k")));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.get(), stored.get());
  const auto* bytes = static_cast<const uint8_t*>(back->getData());
  // Comparing whole vectors checks the length too, so padding after the document would be noticed.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + back->size()), nlohmann::json::to_bson(first));
}

}  // namespace
