// The optical-flow network's tensors: one set a size for every flow model of a context, in an account of its own.
#include "libs/neural/kit/kit_fixture.h"
#include "neural/kit/image_tensor_converter.h"

#include <gtest/gtest.h>

namespace {

class RaftState : public kit_fixture::KitTest {};

TEST_F(RaftState, OneSetASizeChargedToItsOwnAccount) {
  const auto context = openContext();
  ML::ModelCommon common(context);
  const auto first = common.get_RAFT_tempState(ML::DataType::F32, 4, 6);
  ASSERT_TRUE(first);
  EXPECT_EQ(common.get_RAFT_tempState(ML::DataType::F32, 4, 6), first) << "shared, not made again";
  EXPECT_NE(common.get_RAFT_tempState(ML::DataType::F32, 6, 4), first) << "height and width are not interchangeable";
  // image1, image2, flowColors 3×4×6, flow 2×4×6 and scale 2, as floats.
  const ML::MemoryTotals charged = context->ledger.account("common/raft:4x6")->totals();
  EXPECT_EQ(charged.tensorBytes, (3 * 72 + 48 + 2) * 4u);
  EXPECT_EQ(charged.tensorCount, 5u);
}

}  // namespace
