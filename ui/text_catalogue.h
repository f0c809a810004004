// ui/text_catalogue: the fixed texts of the three dialogs, with their styles, and the
// colours of the texts by role.
//
// Every text is complete markup (ui/markup.h), ready to draw or to set as a caption.
// "%s" and "%d" are filled with FormatWide: a link's "%d" with its own control id.
// Spacing inside texts is part of them ("退  出" has two blanks).
#pragma once

namespace ui::texts {

// Colours by role.
inline constexpr const wchar_t* ColourBody = L"rgb(51,51,51)";           // body text, captions
inline constexpr const wchar_t* ColourLabel = L"rgb(120,120,120)";       // labels, cells, values
inline constexpr const wchar_t* ColourHeadline = L"rgb(72,165,85)";      // start-page headline
inline constexpr const wchar_t* ColourSuccess = L"rgb(84,170,97)";       // success messages
inline constexpr const wchar_t* ColourRecommended = L"rgb(69,186,20)";   // chosen addresses, marks
inline constexpr const wchar_t* ColourRisk = L"rgb(255,0,0)";            // risky servers
inline constexpr const wchar_t* ColourHint = L"rgb(225,85,0)";           // hints under a result
inline constexpr const wchar_t* ColourUsers = L"rgb(200,200,200)";       // user counts
inline constexpr const wchar_t* ColourMeasuring = L"rgb(0,160,233)";     // the row being measured
inline constexpr const wchar_t* ColourCaption = L"rgb(255,255,255)";     // buttons, dialog titles
inline constexpr const wchar_t* ColourLink = L"rgb(34,148,229)";
inline constexpr const wchar_t* ColourLinkHover = L"rgb(93,188,255)";

// --- Main window ---------------------------------------------------------------------

inline constexpr const wchar_t* MainWindowTitle = L"Vok DNS优选";  // plain, not markup
inline constexpr const wchar_t* StartButton = L"[.]fsize=14;color=rgb(255,255,255)[/.]开始 DNS 优选";
inline constexpr const wchar_t* ReoptimiseButton = L"[.]fsize=14;color=rgb(255,255,255)[/.]重新优选";
inline constexpr const wchar_t* ApplyButton = L"[.]fsize=14;color=rgb(255,255,255)[/.]立即启用";
inline constexpr const wchar_t* ExitButton = L"[.]fsize=14;color=rgb(255,255,255)[/.]退  出";
inline constexpr const wchar_t* RestoreAreaLink =
    L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=%d[/.]DNS恢复区";
inline constexpr const wchar_t* AllResultsLink =
    L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=%d[/.]查看所有优选结果";

// Start page, in drawing order.
inline constexpr const wchar_t* StartHeadline =
    L"[.]fsize=14;bold=true;color=rgb(72,165,85)[/.]优选适合的DNS服务器可以提高您的上网体验！";
inline constexpr int StartLineCount = 8;
inline constexpr const wchar_t* StartLines[StartLineCount] = {
    L"[.]fsize=12;color=rgb(51,51,51)[/.]DNS，全称叫做Domain Name System，即域名解析系",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]统。在Internet上域名与IP地址之间是一一对应的，域名",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]虽然便于人们记忆，但机器之间只能互相认识IP地址，它",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]们之间的转换工作称为域名解析，域名解析需要由专门的",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]服务器来完成，DNS就是进行域名解析的服务器。",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]如果您遇到网页打开慢、网页打不开、页面被劫持、经常",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]弹广告，很有可能是DNS服务器较差、不稳定、或服务器",
    L"[.]fsize=12;color=rgb(51,51,51)[/.]被劫持导致。",
};

// Locating, probing and no-network pages.
inline constexpr const wchar_t* LocatingCaption =
    L"[.]fsize=14;color=rgb(51,51,51)[/.]正在根据当前的网络环境获取待优选的DNS服务器列表，请您耐心等待";
inline constexpr const wchar_t* PlaceLabel = L"[.]fsize=14;color=rgb(120,120,120)[/.]所在地：";
inline constexpr const wchar_t* IpLabel = L"[.]fsize=14;color=rgb(120,120,120)[/.]上网IP：";
inline constexpr const wchar_t* DnsServerLabel = L"[.]fsize=14;color=rgb(120,120,120)[/.]DNS服务器：";
inline constexpr const wchar_t* LocationLineFormat = L"[.]fsize=15;color=rgb(120,120,120)[/.]%s";
inline constexpr const wchar_t* CurrentServerFormat = L"[.]fsize=16;color=rgb(120,120,120)[/.]%s";
inline constexpr const wchar_t* RiskyServerFormat = L"[.]fsize=16;color=rgb(255,0,0)[/.]%s";
inline constexpr const wchar_t* RiskMarkFormat = L"[.]fsize=14;color=rgb(255,0,0)[/.]%s";
inline constexpr const wchar_t* ProbingCaption =
    L"[.]fsize=14;color=rgb(51,51,51)[/.]正在检测以下DNS服务器的响应时间，稍后将根据检测结果优选出两个DNS";
inline constexpr const wchar_t* ProbingCellFormat = L"[.]fsize=14;color=rgb(120,120,120)[/.]%s";
inline constexpr const wchar_t* ProbingLocalLabel = L"[.]fsize=14;color=rgb(120,120,120)[/.]本地DNS";
inline constexpr const wchar_t* ProbingUnset = L"[.]fsize=14;color=rgb(120,120,120)[/.]未设置";
inline constexpr const wchar_t* ProbingMeasuring = L"[.]fsize=14;color=rgb(0,160,233)[/.]检测中...";
inline constexpr const wchar_t* NoNetworkHeadline =
    L"[.]fsize=14;bold=true;color=rgb(51,51,51)[/.]当前网络连接不可用，无法进行DNS优选！";
inline constexpr const wchar_t* NoNetworkAdvice =
    L"[.]fsize=14;color=rgb(120,120,120)[/.]请检查您的网卡是否异常，网线是否插好，确认没有问题后可尝试重新优选。";

// Result pane: the headlines and the hint of a measured run's outcome.
inline constexpr const wchar_t* RecommendHeadline =
    L"[.]fsize=14;color=rgb(51,51,51)[/.]根据您的上网环境，帮您优选出了以下两个高质量的DNS服务器，建议立即启用！";
inline constexpr const wchar_t* CurrentIsBestHeadline =
    L"[.]fsize=14;color=rgb(84,170,97)[/.]您当前使用的DNS服务器稳定正常，网络响应最快，无需再进行优选！";
inline constexpr const wchar_t* AllTimedOutHeadline =
    L"[.]fsize=14;color=rgb(51,51,51)[/.]由于网关可能限制了出入站规则，导致所有网站响应超时，所以无法进行DNS优选！";
inline constexpr const wchar_t* AllTimedOutHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]建议您咨询下网络管理员或检查下组策略中是否有相关限制。";

// The notice of the intranet case: plain, shown through NoticeFormat.
inline constexpr const wchar_t* IntranetNotice =
    L"当前环境存在内网DNS，不建议进行优选，否则可能会导致无法访问内网资源！";
// The notice of a run that got no thread from the system: plain, through NoticeFormat.
inline constexpr const wchar_t* RunFailedNotice = L"系统资源不足，无法进行DNS优选，请退出后重试！";
inline constexpr const wchar_t* NoticeFormat = L"[.]fsize=14;color=rgb(51,51,51)[/.]%s";
inline constexpr const wchar_t* CloudRecommendFormat = L"[.]fsize=14;bold=true;color=rgb(51,51,51)[/.]%s";
// The cloud's pair offered without a notice of the cloud's own: nothing was measured,
// so it claims nothing about the servers.
inline constexpr const wchar_t* CloudPairHeadline =
    L"[.]fsize=14;bold=true;color=rgb(51,51,51)[/.]为您推荐以下两个DNS服务器，可立即启用。";
inline constexpr const wchar_t* CompletionFormat = L"[.]fsize=14;color=rgb(84,170,97)[/.]%s";
inline constexpr const wchar_t* AppliedHeadline =
    L"[.]fsize=14;color=rgb(84,170,97)[/.]已成功启用以下两个DNS服务器，上网速度提升啦，赶快试试快速的上网体验吧！";
inline constexpr const wchar_t* LanHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]当前是局域网环境，如出现网络异常，请在恢复区中进行恢复！";
inline constexpr const wchar_t* DialUpHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]当前是宽带拨号上网，新DNS需要重新拨号连接才能生效！";
// The one line under an offer whose servers the system refused to set.
inline constexpr const wchar_t* ApplyFailedHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]未能设置DNS服务器，请重试！";
// The line under an offer while it is being written (the system may be asking the user).
inline constexpr const wchar_t* ApplyingHint = L"[.]fsize=12;color=rgb(225,85,0)[/.]正在设置DNS服务器，请稍候…";
// The same when the window was closed meanwhile.
inline constexpr const wchar_t* ClosingAfterApplyHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]正在设置DNS，完成后自动退出…";
// Under an offer when the replaced setting could not be recorded, so nothing was set.
inline constexpr const wchar_t* HistoryHeldByCommandHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]vokdnsopt正占用恢复记录，未设置";
inline constexpr const wchar_t* HistoryHeldHint = L"[.]fsize=12;color=rgb(225,85,0)[/.]另一程序正占用恢复记录，未设置";
inline constexpr const wchar_t* HistoryFolderNotWritableHint =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]恢复记录文件夹无法写入，未设置";
inline constexpr const wchar_t* HistoryUnusableHint = L"[.]fsize=12;color=rgb(225,85,0)[/.]恢复记录文件无法读写，未设置";
// On the start page, once, when the history file was found damaged and set aside.
inline constexpr const wchar_t* DamagedHistoryFormat =
    L"[.]fsize=12;color=rgb(225,85,0)[/.]恢复记录文件已损坏，已另存为%s";
inline constexpr const wchar_t* PrimaryServerLabel = L"[.]fsize=14;color=rgb(120,120,120)[/.]首选DNS服务器：";
inline constexpr const wchar_t* AlternateServerLabel = L"[.]fsize=14;color=rgb(120,120,120)[/.]备选DNS服务器：";
inline constexpr const wchar_t* AddressPieceFormat = L"[.]fsize=18;color=rgb(69,186,20)[/.]%s";
inline constexpr const wchar_t* ProviderWithNoteFormat = L"[.]fsize=12;color=rgb(120,120,120)[/.]%s（%s）";
inline constexpr const wchar_t* UsersFormat = L"[.]fsize=12;color=rgb(200,200,200)[/.]%s 人使用";

// --- Small texts of the results and restore dialogs -------------------------------------

// Size 12 in the label grey: headers, cells, labels ("%s").
inline constexpr const wchar_t* SmallLabelFormat = L"[.]fsize=12;color=rgb(120,120,120)[/.]%s";
// Size 12 in red: the text of a risky server ("%s").
inline constexpr const wchar_t* SmallRiskFormat = L"[.]fsize=12;color=rgb(255,0,0)[/.]%s";
inline constexpr const wchar_t* RiskLabel = L"[.]fsize=12;color=rgb(255,0,0)[/.]风险";

// Results dialog.
inline constexpr const wchar_t* ResultsTitle = L"[.]fsize=12;color=rgb(255,255,255)[/.]DNS优选结果";
inline constexpr const wchar_t* ResultsAddressHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]DNS服务器地址";
inline constexpr const wchar_t* ResultsResolveHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]解析延时";
inline constexpr const wchar_t* ResultsSitesHeader =
    L"[.]fsize=12;color=rgb(120,120,120)[/.]网站访问延时（单位：秒）";
inline constexpr const wchar_t* ResultsAverageHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]平均值";
inline constexpr const wchar_t* ResultsChoiceHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]优选";
inline constexpr const wchar_t* ResultsNotConfigured = L"[.]fsize=12;color=rgb(120,120,120)[/.]未配置";
inline constexpr const wchar_t* ResultsDash = L"[.]fsize=12;color=rgb(120,120,120)[/.]--";
inline constexpr const wchar_t* ResultsLocal = L"[.]fsize=12;color=rgb(120,120,120)[/.]本地";
inline constexpr const wchar_t* ResultsPrimaryMark = L"[.]fsize=12;color=rgb(69,186,20)[/.]首选";
inline constexpr const wchar_t* ResultsAlternateMark = L"[.]fsize=12;color=rgb(69,186,20)[/.]备选";
inline constexpr const wchar_t* SetPrimaryLink =
    L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=%d[/.]设为首选";
inline constexpr const wchar_t* SetAlternateLink =
    L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=%d[/.]设为备选";
// Cells in the row colour ("%s" the colour text).
inline constexpr const wchar_t* RowLocalFormat = L"[.]fsize=12;color=%s[/.]本地";
inline constexpr const wchar_t* RowTextFormat = L"[.]fsize=12;color=%s[/.]%s";

// Restore dialog.
inline constexpr const wchar_t* RestoreTitle =
    L"[.]fsize=12;color=rgb(255,255,255)[/.]DNS优选恢复区 - 可以根据需要恢复之前优选过的DNS服务器";
inline constexpr const wchar_t* RestoreServerHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]DNS服务器";
inline constexpr const wchar_t* RestoreTimeHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]优选时间";
inline constexpr const wchar_t* RestoreActionHeader = L"[.]fsize=12;color=rgb(120,120,120)[/.]操作";
inline constexpr const wchar_t* RestoreOriginal = L"[.]fsize=12;color=rgb(120,120,120)[/.]原始DNS";
inline constexpr const wchar_t* RestoreAutomatic = L"[.]fsize=12;color=rgb(120,120,120)[/.]自动获取";
inline constexpr const wchar_t* RestoreTimeFormat =
    L"[.]fsize=12;color=rgb(120,120,120)[/.]%d-%02d-%02d %02d:%02d";
inline constexpr const wchar_t* RestoreLink =
    L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=%d[/.]恢复";
inline constexpr const wchar_t* DeleteLink =
    L"[.]fsize=12;color=rgb(34,148,229);hovercolor=rgb(93,188,255);link=%d[/.]删除";
// Under the time of a row whose setting could not be written back.
inline constexpr const wchar_t* RestoreFailedNote = L"[.]fsize=12;color=rgb(225,85,0)[/.]恢复失败";

}  // namespace ui::texts
