// The interface of every model class of the kit. The registry makes one object per model type from the shared model
// context and common state; PluginContext::render drives it once per request.
#pragma once

#include "neural/backend/api/plugin_host.h"
#include "neural/kit/model_info.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ML {
class ModelContext;
class ModelCommon;
}  // namespace ML

class ModelBase {
 public:
  ModelBase(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon)
      : modelContext(std::move(modelContext)), modelCommon(std::move(modelCommon)) {}
  virtual ~ModelBase() = default;
  /// `prepare` is true for a preparing request: build the per-request state, run no inference. Failures throw.
  virtual void render(ML::Plugin::Host& host, void* ctx, bool prepare, const ModelInfo& info,
                      ML::Plugin::Target target) = 0;

 protected:
  std::shared_ptr<ML::ModelContext> modelContext;
  std::shared_ptr<ML::ModelCommon> modelCommon;
};

using ModelFactory =
    std::function<std::unique_ptr<ModelBase>(std::shared_ptr<ML::ModelContext>, std::shared_ptr<ML::ModelCommon>)>;

namespace ML {

/// Adds a model type to the registry that every plug-in context copies when it is built. A second registration of the
/// same type replaces the first. Model files register themselves with a static ModelRegistration.
void registerModelType(const std::string& modelType, ModelFactory factory);
/// Every registered type and its factory.
std::vector<std::pair<std::string, ModelFactory>> registeredModelTypes();

template <class Model>
struct ModelRegistration {
  explicit ModelRegistration(const std::string& modelType) {
    registerModelType(modelType, [](std::shared_ptr<ModelContext> context, std::shared_ptr<ModelCommon> common) {
      return std::unique_ptr<ModelBase>(new Model(std::move(context), std::move(common)));
    });
  }
};

}  // namespace ML
