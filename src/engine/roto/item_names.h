// Names of new and copied flexes and curves.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scene/db/address.h"

class MrvI;

/// `base` followed by the smallest number from 1 that no item of the class has as its name, ignoring case.
std::string FirstFreeName(const MrvI& scene, SceneClass table, int nameAttribute, std::string_view base);
bool NameUsedExactly(const MrvI& scene, SceneClass table, int nameAttribute, std::string_view name);
/// The source's name less a trailing underscore and digits (Wire_3 gives Wire, Flex1 stays Flex1), then "_" and the
/// smallest number from 1 that `used` refuses.
std::string CopyName(std::string_view source, const std::function<bool(const std::string&)>& used);
