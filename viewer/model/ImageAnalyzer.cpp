#include "viewer/model/ImageAnalyzer.h"

ChannelLabelTable::ChannelLabelTable() = default;
void ChannelLabelTable::Reset() {}
bool ChannelLabelTable::LoadFromProfile(ICmsProfileObject*) { return false; }
bool ChannelLabelTable::LoadFromTagData(const std::uint8_t*, std::uint32_t) { return false; }
std::string ChannelLabelTable::GetLabel(int) const { return {}; }
void ChannelLabelTable::SetDefaultFormat(const std::string& format) { m_defaultFormat = format; }

CImageAnalizer::CImageAnalizer() = default;
CImageAnalizer::~CImageAnalizer() = default;
bool CImageAnalizer::LoadImage(const std::string&) { return false; }
void CImageAnalizer::ReleaseImage() {}
bool CImageAnalizer::HasImage() const { return false; }
DibHandle CImageAnalizer::GetDisplayBitmap() const { return nullptr; }
std::int32_t CImageAnalizer::GetWidth() const { return 0; }
std::int32_t CImageAnalizer::GetHeight() const { return 0; }
std::int32_t CImageAnalizer::GetBitsPerPixel() const { return 0; }
std::int32_t CImageAnalizer::GetRowBytes() const { return 0; }
const std::uint8_t* CImageAnalizer::GetPixels() const { return nullptr; }
void CImageAnalizer::SetDisplayProfile(const std::string&) {}
void CImageAnalizer::SetSourceProfile(ICmsProfileObject*) {}
void CImageAnalizer::SetOutputProfile(ICmsProfileObject*) {}
void CImageAnalizer::SetIntent(std::int32_t intent, bool) { m_intent = intent; }
void CImageAnalizer::SetMode(std::int32_t mode) { m_mode = mode; }
void CImageAnalizer::SetChannelLabelFormat(const std::string& format) { m_channelLabels.SetDefaultFormat(format); }
HRESULT CImageAnalizer::BuildTransforms() { return E_FAIL; }
HRESULT CImageAnalizer::Render(std::int32_t) { return E_FAIL; }
bool CImageAnalizer::ReadPixel(std::int32_t, std::int32_t, ColorValue*) { return false; }
std::string CImageAnalizer::GetChannelLabel(std::int32_t) const { return {}; }
HRESULT CImageAnalizer::BuildImageToDisplay() { return E_FAIL; }
HRESULT CImageAnalizer::BuildImageToOutput() { return E_FAIL; }
HRESULT CImageAnalizer::BuildProofToDisplay() { return E_FAIL; }
HRESULT CImageAnalizer::BuildProofToLab() { return E_FAIL; }
HRESULT CImageAnalizer::BuildImageToLab() { return E_FAIL; }
HRESULT CImageAnalizer::BuildLabToDisplay() { return E_FAIL; }
HRESULT CImageAnalizer::BuildDisplayToLab() { return E_FAIL; }
HRESULT CImageAnalizer::BuildOutputRoundTrip() { return E_FAIL; }
ICmsTranslator* CImageAnalizer::GetTransform(int) const { return nullptr; }
