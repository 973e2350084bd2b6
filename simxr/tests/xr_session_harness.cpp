/*
 * This is the app side that the tests share: it prepares the environment, creates the Vulkan
 * objects and the OpenXR session, and wraps the calls that a frame or an action needs. A scenario
 * is set first, then come createInstance(), createSession(), any action setup with attach() last,
 * beginSession(), and then the frames. The Harness holds the handles and the last session state
 * seen, which changes only when drainStates() reads the events. Most wrappers report a bad result
 * as a test failure and carry on, while those returning an XrResult leave the judgement to the
 * caller.
 */
#include "xr_session_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace simxr_test {

namespace {

// Runs of whitespace count as one separator, and an empty text gives an empty list.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Asks for the size first and then for the text. The size includes the closing NUL, which is cut
// off again: "A B" is reported as 4 and returned with length 3. A size of 0 is kept at 0, since 0
// - 1 would wrap around.
std::string extensionString(PFN_xrGetVulkanInstanceExtensionsKHR f, XrInstance instance, XrSystemId system) {
  uint32_t size = 0;
  EXPECT_EQ(f(instance, system, 0, &size, nullptr), XR_SUCCESS);
  std::string text(size, '\0');
  EXPECT_EQ(f(instance, system, size, &size, text.data()), XR_SUCCESS);
  text.resize(size ? size - 1 : 0);
  return text;
}

// GoogleTest runs SetUp() before the first test, so the variables are in place before a test
// creates an instance.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The last argument decides who wins. The manifest always replaces an existing value, so the
    // tests load this runtime; the other three are only defaults and keep what the caller has set.
    setenv("XR_RUNTIME_JSON", SIMXR_TEST_MANIFEST, 1);
    setenv("XDG_RUNTIME_DIR", SIMXR_TEST_RUNTIME_DIR, 0);
    setenv("SIMXR_UNPACED", "1", 0);
    setenv("SIMXR_TEST_DIR", SIMXR_TEST_OUTPUT_DIR, 0);
  }
};

// Initialising this pointer is what registers the environment, before main() runs. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const kRuntimeEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

}  // namespace

std::string tempPath(const std::string& name) {
  // One file set per test, in the folder the build names (the build tree):
  // a rerun overwrites the last run's files instead of piling up new ones.
  const char* dir = std::getenv("SIMXR_TEST_DIR");
  // This is null outside a running test, in which case the plain prefix "simxr" is used.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = test ? std::string(test->test_suite_name()) + "." + test->name() : "simxr";
  // Names of parameterised tests contain slashes, which would otherwise be taken for folders that
  // do not exist.
  for (char& c : prefix)
    if (c == '/') c = '_';
  // An empty variable is treated like an unset one, so the path never starts at the root by
  // accident.
  const std::string folder = dir && *dir ? dir : ".";
  std::filesystem::create_directories(folder);
  // The grip test's trace, for example, ends in
  // "Trace.GripColumnsAreTheScriptedRightGripOfTheRowsFrame_trace.csv".
  return folder + "/" + prefix + "_" + name;
}

// Turns each line after the header into a row that maps column names to cells by position. Cells
// are split at plain commas, with no support for quoting.
std::vector<TraceRow> readTrace(const std::string& path) {
  std::ifstream in(path);
  std::string header;
  std::vector<TraceRow> rows;
  // A missing or empty file gives no rows instead of an error, so the caller's check of the row
  // count is what reports it.
  if (!std::getline(in, header)) return rows;
  for (std::string line; std::getline(in, line);) {
    std::stringstream names(header);
    std::stringstream cells(line);
    TraceRow row;
    std::string name;
    std::string cell;
    while (std::getline(names, name, ',')) {
      // getline yields no cell after a trailing comma, so a line "1,2," has only two. Columns left
      // over get an empty string and still exist in the row; cells beyond the header are dropped.
      if (!std::getline(cells, cell, ',')) cell.clear();
      row[name] = cell;
    }
    rows.push_back(row);
  }
  return rows;
}

// The old value is copied, because the pointer from getenv may no longer be valid once setenv has
// changed the variable.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  setenv(name, value, 1);
}

// A variable that was not set before is removed again rather than set to an empty string, since
// getenv tells the two apart.
ScopedEnv::~ScopedEnv() {
  if (had_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

// Describes a plain colour swapchain with one array layer per eye. Callers change single fields
// afterwards to test a particular rule.
XrSwapchainCreateInfo twoLayerSwapchainInfo(uint32_t width, uint32_t height) {
  auto info = xrStruct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
  info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
  info.format = VK_FORMAT_R8G8B8A8_SRGB;
  info.sampleCount = 1;
  info.width = width;
  info.height = height;
  info.faceCount = 1;
  info.arraySize = 2;
  info.mipCount = 1;
  return info;
}

// The variable is not restored afterwards and stays until something sets it again. Call this
// before createInstance(), as the tests do.
void useScenario(const std::string& text) {
  const std::string file = tempPath("scenario.txt");
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before its path is published.
  std::ofstream(file) << text;
  setenv("SIMXR_SCENARIO", file.c_str(), 1);
}

// Records a barrier from colour attachment to transfer destination, or back again when toTransfer
// is false. The two directions mirror each other, so access masks, layouts and stages must be
// switched together.
void recordTransferLayout(VkCommandBuffer cmd, VkImage image, bool toTransfer) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = toTransfer ? VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT : VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = toTransfer ? VK_ACCESS_TRANSFER_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.oldLayout = toTransfer ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = toTransfer ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // The image stays with the same queue family, so no ownership transfer takes place.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // Covers the first mip level only, but all array layers, so that both eyes change layout
  // together.
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS};
  const VkPipelineStageFlags attachment = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  const VkPipelineStageFlags transfer = VK_PIPELINE_STAGE_TRANSFER_BIT;
  vkCmdPipelineBarrier(cmd, toTransfer ? attachment : transfer, toTransfer ? transfer : attachment, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
}

// Destroys children before their parents, as Vulkan demands, and skips what was never created.
// Resetting the struct afterwards makes a second call do nothing.
void VulkanDevice::destroy() {
  if (pool) vkDestroyCommandPool(device, pool, nullptr);
  if (device) vkDestroyDevice(device, nullptr);
  if (instance) vkDestroyInstance(instance, nullptr);
  *this = VulkanDevice{};
}

// The OpenXR instance goes first and takes the session with it, because the session uses the
// Vulkan device destroyed next.
Harness::~Harness() {
  if (instance) xrDestroyInstance(instance);
  vk.destroy();
}

// Creates the instance and looks up the headset's system id. The first failing result is returned,
// so a test can also use this to check that creation is refused.
XrResult Harness::createInstance(XrVersion apiVersion, bool vulkan, bool convertTimespec) {
  XrInstanceCreateInfo info{};
  info.type = XR_TYPE_INSTANCE_CREATE_INFO;
  std::snprintf(info.applicationInfo.applicationName, sizeof(info.applicationInfo.applicationName), "simxr-test");
  info.applicationInfo.apiVersion = apiVersion;
  // The list holds only pointers to string literals; the vector itself has to live until
  // xrCreateInstance has read it.
  std::vector<const char*> extensions;
  if (vulkan) extensions.push_back(XR_KHR_VULKAN_ENABLE_EXTENSION_NAME);
  if (convertTimespec) extensions.push_back(XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME);
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.enabledExtensionNames = extensions.data();
  const XrResult r = xrCreateInstance(&info, &instance);
  if (XR_FAILED(r)) return r;
  XrSystemGetInfo get{};
  get.type = XR_TYPE_SYSTEM_GET_INFO;
  get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  return xrGetSystem(instance, &get, &system);
}

// Builds a Vulkan instance and device as the runtime asks, opens a session on them and adds a
// stage space. The Vulkan steps only record failures and go on; the returned result is that of the
// session or, if that worked, of the space.
XrResult Harness::createSession() {
  auto requirements = proc<PFN_xrGetVulkanGraphicsRequirementsKHR>("xrGetVulkanGraphicsRequirementsKHR");
  auto instanceExtensions = proc<PFN_xrGetVulkanInstanceExtensionsKHR>("xrGetVulkanInstanceExtensionsKHR");
  auto deviceExtensions = proc<PFN_xrGetVulkanDeviceExtensionsKHR>("xrGetVulkanDeviceExtensionsKHR");
  auto graphicsDevice = proc<PFN_xrGetVulkanGraphicsDeviceKHR>("xrGetVulkanGraphicsDeviceKHR");
  XrGraphicsRequirementsVulkanKHR req{};
  req.type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR;
  // The values are not used, but the call is required: OpenXR refuses to create a Vulkan session
  // before the requirements have been queried.
  EXPECT_EQ(requirements(instance, system, &req), XR_SUCCESS);

  const std::string instText = extensionString(instanceExtensions, instance, system);
  const std::vector<std::string> instWords = splitWords(instText);
  // These pointers refer to the characters inside instWords, so that vector must stay unchanged
  // until vkCreateInstance returns.
  std::vector<const char*> instNames;
  for (const auto& w : instWords) instNames.push_back(w.c_str());
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo ici{};
  ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = static_cast<uint32_t>(instNames.size());
  ici.ppEnabledExtensionNames = instNames.data();
  EXPECT_EQ(vkCreateInstance(&ici, nullptr, &vk.instance), VK_SUCCESS);
  // The runtime chooses the physical device, and the session has to be created on that same one.
  EXPECT_EQ(graphicsDevice(instance, system, vk.instance, &vk.physical), XR_SUCCESS);

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(vk.physical, &familyCount, families.data());
  // The first family with graphics support is taken. If there is none, queueFamily keeps the value
  // it had.
  for (uint32_t i = 0; i < familyCount; ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      vk.queueFamily = i;
      break;
    }
  const std::string devText = extensionString(deviceExtensions, instance, system);
  const std::vector<std::string> devWords = splitWords(devText);
  std::vector<const char*> devNames;
  for (const auto& w : devWords) devNames.push_back(w.c_str());
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{};
  qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  qci.queueFamilyIndex = vk.queueFamily;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  // Multiview lets one render pass draw both array layers. It must be requested when the device is
  // created, hence the link through pNext.
  VkPhysicalDeviceMultiviewFeatures multiview{};
  multiview.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES;
  multiview.multiview = VK_TRUE;
  VkDeviceCreateInfo dci{};
  dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dci.pNext = &multiview;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = static_cast<uint32_t>(devNames.size());
  dci.ppEnabledExtensionNames = devNames.data();
  EXPECT_EQ(vkCreateDevice(vk.physical, &dci, nullptr, &vk.device), VK_SUCCESS);
  vkGetDeviceQueue(vk.device, vk.queueFamily, 0, &vk.queue);
  VkCommandPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Allows each command buffer to be reset by itself instead of only the whole pool at once.
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = vk.queueFamily;
  EXPECT_EQ(vkCreateCommandPool(vk.device, &pci, nullptr, &vk.pool), VK_SUCCESS);

  // Names the same device, family and queue that were created above. The struct hangs on sci.next
  // and must live until xrCreateSession returns.
  XrGraphicsBindingVulkanKHR binding{};
  binding.type = XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR;
  binding.instance = vk.instance;
  binding.physicalDevice = vk.physical;
  binding.device = vk.device;
  binding.queueFamilyIndex = vk.queueFamily;
  binding.queueIndex = 0;
  XrSessionCreateInfo sci{};
  sci.type = XR_TYPE_SESSION_CREATE_INFO;
  sci.next = &binding;
  sci.systemId = system;
  const XrResult r = xrCreateSession(instance, &sci, &session);
  if (XR_FAILED(r)) return r;
  XrReferenceSpaceCreateInfo rci{};
  rci.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO;
  rci.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
  rci.poseInReferenceSpace.orientation.w = 1.0f;
  // A failure here leaves the session open and its handle set, so the caller can still use it.
  return xrCreateReferenceSpace(session, &rci, &stage);
}

// Reads events until none is left and returns the session states in the order they came. The
// member state keeps the last one, and if no state event arrives it stays as it was.
std::vector<XrSessionState> Harness::drainStates() {
  std::vector<XrSessionState> seen;
  for (;;) {
    // A fresh buffer is needed for each poll, because the runtime overwrites the type field with
    // that of the event.
    XrEventDataBuffer e{};
    e.type = XR_TYPE_EVENT_DATA_BUFFER;
    const XrResult r = xrPollEvent(instance, &e);
    EXPECT_TRUE(r == XR_SUCCESS || r == XR_EVENT_UNAVAILABLE) << r;
    // XR_EVENT_UNAVAILABLE is a success code too, so testing with XR_FAILED would never end the
    // loop.
    if (r != XR_SUCCESS) break;
    if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
      state = reinterpret_cast<XrEventDataSessionStateChanged&>(e).state;
      seen.push_back(state);
    } else {
      // Events of other kinds are kept for the test to inspect, as polling has already removed
      // them from the queue.
      otherEvents.push_back(e);
    }
  }
  return seen;
}

// The session may begin only once the runtime has reported READY, so pending events are read
// first. A failed assertion leaves just this function, and callers must check for it themselves.
void Harness::beginSession() {
  drainStates();
  ASSERT_EQ(state, XR_SESSION_STATE_READY);
  auto begin = xrStruct<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
}

// Locates both eyes and returns the raw result. The view state is dropped, so a caller cannot see
// from this whether the poses were tracked.
XrResult Harness::locateViews(XrTime time, XrSpace space, XrView (&views)[2]) {
  auto info = xrStruct<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
  info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  info.displayTime = time;
  info.space = space;
  auto viewState = xrStruct<XrViewState>(XR_TYPE_VIEW_STATE);
  views[0] = xrStruct<XrView>(XR_TYPE_VIEW);
  views[1] = xrStruct<XrView>(XR_TYPE_VIEW);
  uint32_t count = 0;
  return xrLocateViews(session, &info, &viewState, 2, &count, views);
}

// Runs empty frames until the session has focus. The states are read after each frame, and ten
// frames without success end in a failure rather than an endless loop.
void Harness::runToFocused() {
  beginSession();
  if (::testing::Test::HasFatalFailure()) return;
  for (int i = 0; i < 10 && state != XR_SESSION_STATE_FOCUSED; ++i) {
    waitBeginEnd();
    drainStates();
  }
  ASSERT_EQ(state, XR_SESSION_STATE_FOCUSED);
}

// Runs one frame with no app work in it. Events are not read here, so state may lag behind until
// drainStates() is called.
XrFrameState Harness::waitBeginEnd(uint32_t layerCount, const XrCompositionLayerBaseHeader* const* layers) {
  XrFrameState fs{};
  fs.type = XR_TYPE_FRAME_STATE;
  EXPECT_EQ(xrWaitFrame(session, nullptr, &fs), XR_SUCCESS);
  ++frames;
  EXPECT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS);
  XrFrameEndInfo end{};
  end.type = XR_TYPE_FRAME_END_INFO;
  // The frame is ended with the very time that the wait predicted for it.
  end.displayTime = fs.predictedDisplayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = layerCount;
  end.layers = layers;
  EXPECT_EQ(xrEndFrame(session, &end), XR_SUCCESS);
  lastDisplayTime = fs.predictedDisplayTime;
  return fs;
}

XrPath Harness::path(const char* text) {
  XrPath p = XR_NULL_PATH;
  EXPECT_EQ(xrStringToPath(instance, text, &p), XR_SUCCESS) << text;
  return p;
}

// Gives the current time on the runtime's scale, so that it can be compared with XrTime values. It
// needs an instance created with convertTimespec, and returns 0 after a recorded failure
// otherwise.
XrTime Harness::runtimeNow() {
  auto convert = proc<PFN_xrConvertTimespecTimeToTimeKHR>("xrConvertTimespecTimeToTimeKHR");
  EXPECT_NE(convert, nullptr) << "XR_KHR_convert_timespec_time is not enabled";
  if (!convert) return 0;
  timespec now{};
  // The extension defines its timespec on the monotonic clock; a wall clock reading would convert
  // to an unrelated time.
  clock_gettime(CLOCK_MONOTONIC, &now);
  XrTime t = 0;
  EXPECT_EQ(convert(instance, &now, &t), XR_SUCCESS);
  return t;
}

// May be called repeatedly, since the handle is cleared. Spaces made from the session die with it,
// yet stage keeps its old value.
void Harness::closeSession() {
  if (session) {
    EXPECT_EQ(xrDestroySession(session), XR_SUCCESS);
  }
  session = XR_NULL_HANDLE;
}

XrActionSet Harness::makeActionSet(const char* name) {
  auto info = xrStruct<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
  std::snprintf(info.actionSetName, sizeof(info.actionSetName), "%s", name);
  std::snprintf(info.localizedActionSetName, sizeof(info.localizedActionSetName), "%s", name);
  XrActionSet set = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateActionSet(instance, &info, &set), XR_SUCCESS) << name;
  return set;
}

// With no subaction paths the action is not split by hand, and the count of 0 means the data
// pointer is not read.
XrAction Harness::makeAction(XrActionSet set, const char* name, XrActionType type,
                             const std::vector<XrPath>& subactionPaths) {
  auto info = xrStruct<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
  std::snprintf(info.actionName, sizeof(info.actionName), "%s", name);
  std::snprintf(info.localizedActionName, sizeof(info.localizedActionName), "%s", name);
  info.actionType = type;
  info.countSubactionPaths = static_cast<uint32_t>(subactionPaths.size());
  info.subactionPaths = subactionPaths.data();
  XrAction a = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateAction(set, &info, &a), XR_SUCCESS) << name;
  return a;
}

// All bindings for a profile must be passed in one call, because a later suggestion for the same
// profile replaces the earlier one.
void Harness::suggest(const char* profile, const std::vector<std::pair<XrAction, const char*>>& bindings) {
  std::vector<XrActionSuggestedBinding> list;
  for (const auto& [action, binding] : bindings) list.push_back({action, path(binding)});
  auto info = xrStruct<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
  info.interactionProfile = path(profile);
  info.countSuggestedBindings = static_cast<uint32_t>(list.size());
  info.suggestedBindings = list.data();
  EXPECT_EQ(xrSuggestInteractionProfileBindings(instance, &info), XR_SUCCESS) << profile;
}

// OpenXR allows this once per session and accepts no new binding suggestions afterwards, so
// actions and suggest() must be finished first.
void Harness::attach(XrActionSet set) {
  auto info = xrStruct<XrSessionActionSetsAttachInfo>(XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO);
  info.countActionSets = 1;
  info.actionSets = &set;
  EXPECT_EQ(xrAttachSessionActionSets(session, &info), XR_SUCCESS);
}

// The subaction path picks the hand, and must be one of the paths the action was created with. The
// pose shifts the space relative to the action's own pose.
XrSpace Harness::actionSpace(XrAction action, XrPath subactionPath, const XrPosef& pose) {
  auto info = xrStruct<XrActionSpaceCreateInfo>(XR_TYPE_ACTION_SPACE_CREATE_INFO);
  info.action = action;
  info.subactionPath = subactionPath;
  info.poseInActionSpace = pose;
  XrSpace space = XR_NULL_HANDLE;
  EXPECT_EQ(xrCreateActionSpace(session, &info, &space), XR_SUCCESS);
  return space;
}

// The result is returned unchecked, because a session without focus answers with a success code
// other than XR_SUCCESS. The null path selects the whole set and not just one hand.
XrResult Harness::sync(XrActionSet set) {
  XrActiveActionSet active{set, XR_NULL_PATH};
  auto info = xrStruct<XrActionsSyncInfo>(XR_TYPE_ACTIONS_SYNC_INFO);
  info.countActiveActionSets = 1;
  info.activeActionSets = &active;
  return xrSyncActions(session, &info);
}

// Only the call itself is checked. An untracked space also succeeds, so look at locationFlags
// before using the pose.
XrSpaceLocation Harness::locate(XrSpace space, XrSpace base, XrTime time) {
  auto loc = xrStruct<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
  EXPECT_EQ(xrLocateSpace(space, base, time, &loc), XR_SUCCESS);
  return loc;
}

}  // namespace simxr_test
