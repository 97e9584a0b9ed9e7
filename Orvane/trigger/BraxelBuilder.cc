/*
 * Keeps one flow-chart view open through the main frame and moves captions, trigger text and chart
 * files between it and the program. Init comes first: it sets view_, which Request needs, and
 * braxel_, which the text and file methods need. Until then requests and bus lists are dropped,
 * while GetText, ExportTo and OpenTrigFile report that the view is not open.
 */
#include "Orvane/trigger/BraxelBuilder.h"

#include "common/SerializeInfo.h"
#include "common/ZipFile.h"
#include "common/flowchart/ChartDocument.h"
#include "platform/text.h"

namespace Orvane3 {

CBraxel::CBraxel(std::wstring functions, IMainFrameHost* frame, ICallBack* host)
    : functions_(std::move(functions)), frame_(frame), host_(host) {}

CBraxel::~CBraxel() {
    // After Init the view holds this object as owner data, so it is closed while the object still
    // exists.
    if (view_ && frame_) frame_->CloseView(view_);
}

void CBraxel::Request(uint32_t code, uintptr_t value) {
    if (!view_ || !frame_) return;
    ViewRequest request;
    request.code = code;
    request.value1 = value;
    frame_->RequestView(view_, &request);
}

BOOL CBraxel::Init() {
    if (!frame_) return FALSE;
    // A repeated Init keeps the open view, hides it and sends the settings again.
    if (!view_) {
        frame_->OpenView(kBraxelViewXml, &view_);
        if (!view_) return FALSE;
    }
    Request(VIEW_REQ_HIDE);
    void* object = nullptr;
    if (!frame_->QueryViewInterface(view_, kBraxelInterface, &object) || !object) {
        // Clearing view_ lets a later Init open a new view and keeps the destructor from closing
        // this one twice.
        frame_->CloseView(view_);
        view_ = nullptr;
        return FALSE;
    }
    braxel_ = static_cast<IBraxel*>(object);
    Request(VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(caption.c_str()));
    braxel_->LoadFunctions(functions_.c_str());
    braxel_->SetHost(host_);
    // With two bases, the IBraxelCallBack part can lie at another address than this, so the cast
    // picks it explicitly.
    braxel_->SetOwnerData(static_cast<IBraxelCallBack*>(this));
    return TRUE;
}

void CBraxel::GetText(std::wstring& text) {
    text.clear();
    lastError_.clear();
    if (!braxel_) {
        lastError_ = L"流程图触发视图没有打开";
        return;
    }
    // A local takes the view's output, so text left by a failed call does not reach the caller.
    std::wstring generated;
    if (braxel_->GetTriggerText(&generated)) {
        text = std::move(generated);
    } else {
        lastError_ = L"流程图无法生成触发语句";
    }
}

void CBraxel::SetBusList(const std::wstring& busList) {
    if (braxel_ && !busList.empty()) braxel_->SetInfo(busList.c_str());
}

void CBraxel::ShowBraxelView() {
    Request(VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(caption.c_str()));
    Request(VIEW_REQ_SHOW);
}

void CBraxel::SetCaption(const std::wstring& text) {
    // Stored even with no view open; Init and ShowBraxelView send it later.
    caption = text;
    Request(VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(caption.c_str()));
}

bool CBraxel::ExportTo(const std::wstring& path, std::wstring* error) {
    if (!braxel_) {
        if (error) *error = L"流程图触发视图没有打开";
        return false;
    }
    if (path.empty()) {
        if (error) *error = L"没有文件名";
        return false;
    }
    return WriteZipFileSafely(
        platform::WideToPath(path),
        [this](IOVStorage* storage) {
            return braxel_->Serialize(storage, kSerializeSaveTriggerFile) != FALSE;
        },
        error);
}

bool CBraxel::OpenTrigFile(const std::wstring& path, std::wstring* error) {
    if (!braxel_) {
        if (error) *error = L"流程图触发视图没有打开";
        return false;
    }
    if (path.empty()) {
        if (error) *error = L"没有文件名";
        return false;
    }
    StoragePtr storage(OpenZipStorage(path.c_str()));
    if (!storage) {
        if (error) *error = L"无法打开流程图触发文件 " + path;
        return false;
    }
    // The view keeps its chart when a read fails but does not say so: the file is read once
    // here first, and only a whole chart goes to the view.
    flowchart::Chart scratch;
    std::wstring reason;
    if (!flowchart::LoadChart(storage.get(), scratch, &reason)) {
        if (error) *error = L"流程图触发文件 " + path + L" 已损坏: " + reason;
        return false;
    }
    // The check has already read from the first storage, so the view gets a freshly opened one.
    storage.reset(OpenZipStorage(path.c_str()));
    if (!storage) {
        if (error) *error = L"无法打开流程图触发文件 " + path;
        return false;
    }
    braxel_->Serialize(storage.get(), kSerializeLoadTriggerFile);
    return true;
}

}  // namespace Orvane3
