// What a plugin gets from the host when it registers: the messenger, and a place to register view
// factories. Used on the host's platform thread only.
#ifndef VYN_PLATFORM_REGISTRAR_H_
#define VYN_PLATFORM_REGISTRAR_H_

#include <memory>
#include <string>

#include "platform/binary_messenger.h"
#include "platform/platform_view.h"

namespace vyn {

class PluginRegistrar {
 public:
  PluginRegistrar() = default;
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;
  virtual ~PluginRegistrar() = default;

  // The messenger of the plugin's channels; callers may hold it for as long as they like.
  virtual std::shared_ptr<BinaryMessenger> messenger() = 0;
  // The host keeps `factory` and calls it for each widget of view type `factoryId`.
  virtual void registerViewFactory(std::unique_ptr<PlatformViewFactory> factory,
                                   const std::string& factoryId) = 0;
};

// A plugin: a class with a class-level `registerWith(PluginRegistrar&)` entry. It has no
// instance state; the interface exists so that plugins are recognisable as such.
class FlutterPlugin {
 public:
  FlutterPlugin(const FlutterPlugin&) = delete;
  FlutterPlugin& operator=(const FlutterPlugin&) = delete;

 protected:
  FlutterPlugin() = default;
  ~FlutterPlugin() = default;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_REGISTRAR_H_
