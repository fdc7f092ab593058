/*
 * Turns a script's parameter string into settings by walking it one character at a time, and tests
 * mesh names against comma-separated lists. A text stays current until the next one replaces it,
 * so "$1024;wh" sets both texture sizes to 1024.
 */
#include "engine/reproject/zuvedariz_params.h"

#include <cstdio>
#include <cstdlib>

void ZuveDarizParams::Parse(std::string_view text) {
  std::string current;
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char letter = text[i];
    if (letter == '$') {
      const size_t end = text.find(';', i + 1);
      current = std::string(text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      // Without a closing semicolon the text runs to the end of the string, so no letter can
      // follow to store it.
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    const char* value = current.c_str();
    // With a single number, as in "$10;f", only the first frame changes and the last keeps its
    // earlier value.
    const auto range = [&](int& from, int& to) { std::sscanf(value, "%d,%d", &from, &to); };
    switch (letter) {
      case 'c': viewCamera = std::atoll(value); break;
      case 'C': sourceCamera = std::atoll(value); break;
      case 'f': range(firstViewFrame, lastViewFrame); break;
      case 'F': range(firstSourceFrame, lastSourceFrame); break;
      case 'd': distance = std::atof(value); break;
      case 'p': pullIn = std::atof(value); break;
      case 'P': pushOut = std::atof(value); break;
      case 'A': frameControl = std::atoi(value); break;
      case 'o': outputType = std::atoi(value); break;
      case 'w': textureWidth = std::atoi(value); break;
      case 'h': textureHeight = std::atoi(value); break;
      case 'a': edgeAntialiasing = std::atoi(value); break;
      case 'i': interpolation = std::atoi(value); break;
      case 'x': clipUV = std::atoi(value); break;
      case 't': timeMode = std::atoi(value); break;
      case 'L': limitSource = std::atoi(value); break;
      case 'S': useSourceSplines = std::atoi(value); break;
      case 's': useViewingSplines = std::atoi(value); break;
      case 'g': useGarbageSplines = std::atoi(value); break;
      case 'l': compensateIllumination = std::atoi(value); break;
      case 'D': playWhenDone = std::atoi(value); break;
      case 'r': removalMeshes = current; break;
      case 'I': ignoredMeshes = current; break;
      default: break;
    }
  }
}

bool NameInList(std::string_view name, std::string_view list) {
  if (list.empty()) return false;
  // The added commas make whole entries match: "Box" is not found in ",Box2,Ball,". Spaces count
  // as part of an entry.
  const std::string padded = "," + std::string(list) + ",";
  return padded.find("," + std::string(name) + ",") != std::string::npos;
}
