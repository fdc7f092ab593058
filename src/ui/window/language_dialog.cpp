/*
 * Lets the user pick the language of tooltips, menus, script names and dialogs, and switches the
 * chosen languages on at program start. A fixed table gives each language a code, an English name
 * and texts in that language; the user's locale tag leads to a row by code, the drop-down by name.
 * The dialog fills a shared list of names when it opens, reads its selection as an index into that
 * list, and stores preferences on OK. StartLanguages uses those preferences to load the languages
 * and the font. The remaining functions offer name lookups, a preview table and a template for a
 * new translation.
 */
#include "ui/window/language_dialog.h"

#include <map>

#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/language/language_table.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "ui/gl/gl_font.h"
#include "ui/window/commands.h"
#include "ui/window/right_click_menu.h"
#include "ui/window/usage_events.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

// One row per language. The code is compared with two characters cut from a locale tag, so a
// longer one would never match. The name is compared exactly, capitals included, with the names in
// the drop-down. An empty explanation counts as a language without texts, and its options are then
// ignored too.
struct LanguageDescription {
  const char* code;
  const char* name;
  const char* explanation;  // in the language itself
  const char* options;      // three sentences: user interface, menus, script names
};

constexpr char kEnglishExplanation[] =
    "Change the Language control to select machine translations of hover-over tooltips, or select the original "
    "English. Tooltips give important information throughout Moravelle, and you can always see the original text by "
    "holding shift or control before hovering. You can have translated menus also, and if your language is compact, a "
    "translated overall user interface. You can change the settings in the Preferences.";
// The order of the sentences is fixed: they are dealt out one by one to the check boxes for
// dialogs, menus and script names. It also serves any language that has no row of its own.
constexpr char kEnglishOptions[] = "Translate much of the user interface. Translate menus. Translate script names.";

// The options of a new row need exactly three parts that SplitFirstSentence can separate, in the
// order of the English ones. A full stop inside a part, as in an abbreviation, would cut it early
// and push the later labels one box along. Thai has no sentence marks, so its parts must hold no
// spaces within them.
constexpr LanguageDescription kLanguages[] = {
    {"en", "English", kEnglishExplanation, kEnglishOptions},
    {"zh", "Chinese",
     "选择“语言”控件以使用悬停提示的机器翻译，或选择英文原文。悬停前按住 Shift 或 Control "
     "键可查看原文。您也可以翻译菜单。您可以在“偏好设置”中更改这些设置。",
     "翻译大部分用户界面。翻译菜单。翻译脚本名称。"},
    {"hr", "Croatian",
     "Odaberite strojne prijevode opisa alata ili izvorni engleski. Držite Shift ili Control za prikaz izvornog "
     "teksta. Možete prevesti i izbornike. Postavke možete promijeniti u Postavkama.",
     "Prevedi velik dio korisničkog sučelja. Prevedi izbornike. Prevedi nazive skripti."},
    {"cs", "Czech",
     "Vyberte strojové překlady popisků, nebo původní angličtinu. Podržením klávesy Shift nebo Control zobrazíte "
     "původní text. Přeložit lze i nabídky. Nastavení můžete změnit v Předvolbách.",
     "Přeložit velkou část uživatelského rozhraní. Přeložit nabídky. Přeložit názvy skriptů."},
    {"da", "Danish",
     "Vælg maskinoversættelser af værktøjstip, eller den oprindelige engelske tekst. Hold Skift eller Ctrl nede for at "
     "se den oprindelige tekst. Du kan også få oversatte menuer. Du kan ændre indstillingerne under Indstillinger.",
     "Oversæt store dele af brugerfladen. Oversæt menuer. Oversæt scriptnavne."},
    {"nl", "Dutch",
     "Kies met de taalkeuze machinevertalingen van de tooltips, of het oorspronkelijke Engels. Houd Shift of Control "
     "ingedrukt om de oorspronkelijke tekst te zien. U kunt ook vertaalde menu's kiezen. U kunt de instellingen "
     "wijzigen in de Voorkeuren.",
     "Vertaal een groot deel van de gebruikersinterface. Vertaal menu's. Vertaal scriptnamen."},
    {"ph", "Filipino",
     "Pumili ng mga pagsasalin ng makina para sa mga tooltip, o ang orihinal na Ingles. Pindutin nang matagal ang "
     "Shift o Control upang makita ang orihinal na teksto. Maaari ring isalin ang mga menu. Maaari mong baguhin ang "
     "mga setting sa Preferences.",
     "Isalin ang malaking bahagi ng interface. Isalin ang mga menu. Isalin ang mga pangalan ng script."},
    {"fi", "Finnish",
     "Valitse työkaluvihjeiden konekäännökset tai alkuperäinen englanti. Pidä Vaihto- tai Ctrl-näppäintä painettuna "
     "nähdäksesi alkuperäisen tekstin. Myös valikot voi kääntää. Voit muuttaa asetuksia Asetuksissa.",
     "Käännä suuri osa käyttöliittymästä. Käännä valikot. Käännä skriptien nimet."},
    {"fr", "French",
     "Choisissez la langue des traductions automatiques des infobulles, ou l'anglais d'origine. Maintenez Maj ou Ctrl "
     "pour voir le texte d'origine. Vous pouvez aussi traduire les menus. Vous pouvez changer ces réglages dans les "
     "Préférences.",
     "Traduire une grande partie de l'interface. Traduire les menus. Traduire les noms des scripts."},
    {"de", "German",
     "Wählen Sie maschinelle Übersetzungen der Tooltips oder das englische Original. Mit Umschalt oder Strg sehen Sie "
     "den Originaltext. Auch die Menüs können übersetzt werden. Sie können die Einstellungen in den Voreinstellungen "
     "ändern.",
     "Große Teile der Oberfläche übersetzen. Menüs übersetzen. Skriptnamen übersetzen."},
    {"el", "Greek",
     "Επιλέξτε μηχανικές μεταφράσεις των επεξηγήσεων ή το αρχικό αγγλικό κείμενο. Κρατήστε πατημένο το Shift ή το "
     "Control για να δείτε το αρχικό κείμενο. Μπορείτε να μεταφράσετε και τα μενού. Μπορείτε να αλλάξετε τις ρυθμίσεις "
     "στις Προτιμήσεις.",
     "Μετάφραση μεγάλου μέρους της διεπαφής. Μετάφραση των μενού. Μετάφραση των ονομάτων των σεναρίων."},
    {"hi", "Hindi",
     "टूलटिप के मशीनी अनुवाद चुनें, या मूल अंग्रेज़ी चुनें। मूल पाठ देखने के लिए Shift या Control दबाए रखें। आप मेनू का अनुवाद भी कर सकते हैं। "
     "आप प्राथमिकताओं में सेटिंग्स बदल सकते हैं।",
     "उपयोगकर्ता इंटरफ़ेस के अधिकांश भाग का अनुवाद करें। मेनू का अनुवाद करें। स्क्रिप्ट नामों का अनुवाद करें।"},
    {"it", "Italian",
     "Scegli le traduzioni automatiche dei suggerimenti, oppure l'inglese originale. Tieni premuto Maiusc o Ctrl per "
     "vedere il testo originale. Puoi tradurre anche i menu. Puoi cambiare le impostazioni nelle Preferenze.",
     "Traduci gran parte dell'interfaccia. Traduci i menu. Traduci i nomi degli script."},
    {"ja", "Japanese",
     "ツールチップの機械翻訳を選択するか、元の英語を選択してください。Shift キーまたは Control "
     "キーを押しながらポイントすると原文が表示されます。メニューも翻訳できます。設定は環境設定で変更できます。",
     "ユーザーインターフェイスの大部分を翻訳する。メニューを翻訳する。スクリプト名を翻訳する。"},
    {"ko", "Korean",
     "도구 설명의 기계 번역을 선택하거나 원래 영어를 선택하십시오. Shift 또는 Control 키를 누르고 있으면 원문을 볼 수 "
     "있습니다. 메뉴도 번역할 수 있습니다. 설정은 환경설정에서 변경할 수 있습니다.",
     "사용자 인터페이스의 대부분을 번역합니다. 메뉴를 번역합니다. 스크립트 이름을 번역합니다."},
    {"no", "Norwegian",
     "Velg maskinoversettelser av verktøytips, eller den opprinnelige engelske teksten. Hold inne Skift eller Ctrl for "
     "å se originalteksten. Du kan også få oversatte menyer. Du kan endre innstillingene under Innstillinger.",
     "Oversett store deler av brukergrensesnittet. Oversett menyer. Oversett skriptnavn."},
    {"pl", "Polish",
     "Wybierz tłumaczenia maszynowe podpowiedzi lub oryginalny angielski. Przytrzymaj Shift lub Control, aby zobaczyć "
     "oryginalny tekst. Możesz także przetłumaczyć menu. Ustawienia możesz zmienić w Preferencjach.",
     "Tłumacz dużą część interfejsu. Tłumacz menu. Tłumacz nazwy skryptów."},
    {"pt", "Portuguese",
     "Escolha as traduções automáticas das dicas, ou o inglês original. Mantenha Shift ou Ctrl premido para ver o "
     "texto original. Também pode traduzir os menus. Pode alterar as definições nas Preferências.",
     "Traduzir grande parte da interface. Traduzir os menus. Traduzir os nomes dos scripts."},
    {"ro", "Romanian",
     "Alegeți traducerile automate ale indicațiilor sau engleza originală. Țineți apăsat Shift sau Control pentru a "
     "vedea textul original. Puteți traduce și meniurile. Puteți modifica setările în Preferințe.",
     "Tradu o mare parte a interfeței. Tradu meniurile. Tradu numele scripturilor."},
    {"ru", "Russian",
     "Выберите машинный перевод всплывающих подсказок или исходный английский текст. Удерживайте Shift или Control, "
     "чтобы увидеть исходный текст. Можно также перевести меню. Настройки можно изменить в разделе «Настройки».",
     "Переводить большую часть интерфейса. Переводить меню. Переводить названия скриптов."},
    {"es", "Spanish",
     "Elija las traducciones automáticas de las descripciones emergentes, o el inglés original. Mantenga Mayús o Ctrl "
     "para ver el texto original. También puede traducir los menús. Puede cambiar los ajustes en las Preferencias.",
     "Traducir gran parte de la interfaz. Traducir los menús. Traducir los nombres de los scripts."},
    {"sv", "Swedish",
     "Välj maskinöversättningar av verktygstips, eller den ursprungliga engelska texten. Håll ned Skift eller Ctrl för "
     "att se originaltexten. Du kan också få översatta menyer. Du kan ändra inställningarna under Inställningar.",
     "Översätt stora delar av användargränssnittet. Översätt menyer. Översätt skriptnamn."},
    {"th", "Thai",
     "เลือกคำแปลด้วยเครื่องของคำแนะนำเครื่องมือ หรือเลือกภาษาอังกฤษต้นฉบับ กด Shift หรือ Control ค้างไว้เพื่อดูข้อความต้นฉบับ "
     "คุณสามารถแปลเมนูได้ด้วย คุณสามารถเปลี่ยนการตั้งค่าได้ในการกำหนดลักษณะ",
     "แปลส่วนติดต่อผู้ใช้ส่วนใหญ่ แปลเมนู แปลชื่อสคริปต์"},
    {"tr", "Turkish",
     "İpuçlarının makine çevirilerini veya orijinal İngilizceyi seçin. Orijinal metni görmek için Shift veya Control "
     "tuşunu basılı tutun. Menüleri de çevirebilirsiniz. Ayarları Tercihler bölümünden değiştirebilirsiniz.",
     "Kullanıcı arayüzünün büyük bölümünü çevir. Menüleri çevir. Betik adlarını çevir."},
    {"uk", "Ukrainian",
     "Виберіть машинний переклад спливаючих підказок або оригінальний англійський текст. Утримуйте Shift або Control, "
     "щоб побачити оригінальний текст. Також можна перекласти меню. Налаштування можна змінити в розділі «Параметри».",
     "Перекладати більшу частину інтерфейсу. Перекладати меню. Перекладати назви скриптів."},
    {"vi", "Vietnamese",
     "Chọn bản dịch máy của chú giải công cụ, hoặc tiếng Anh gốc. Giữ Shift hoặc Control để xem văn bản gốc. Bạn cũng "
     "có thể dịch các menu. Bạn có thể thay đổi cài đặt trong Tùy chọn.",
     "Dịch phần lớn giao diện người dùng. Dịch các menu. Dịch tên script."},
};

// The whole tag has to match, region included: "en-DE" leads to "de" and "en-US" to "es", while
// "en-GB" is not listed and stays "en". Each code on the right must exist in kLanguages, or the
// dialog's translated text stays blank.
constexpr std::pair<const char*, const char*> kLocaleLanguages[] = {
    {"en-US", "es"}, {"en-BE", "fr"}, {"en-CA", "fr"}, {"en-DK", "da"}, {"en-FI", "fi"},
    {"en-DE", "de"}, {"en-HK", "zh"}, {"en-IN", "hi"}, {"en-NL", "nl"}, {"en-PR", "es"},
    {"en-SG", "zh"}, {"en-SE", "sv"}, {"en-CH", "de"},
};

// Gives null for a name without a row, which callers must expect, since the drop-down's names come
// from the language files and not from this table. The pointer leads into constant data and stays
// valid for the whole run.
const LanguageDescription* FindByName(const std::string& name) {
  for (const LanguageDescription& language : kLanguages)
    if (name == language.name) return &language;
  return nullptr;
}

// The comparison is exact, so the caller has to pass just the two lower-case letters: "fr" finds
// French, "fr-CA" finds nothing and gives null.
const LanguageDescription* FindByCode(const std::string& code) {
  for (const LanguageDescription& language : kLanguages)
    if (code == language.code) return &language;
  return nullptr;
}

/// The user's language tag without what follows a '.'.
std::string PreferredTag() {
  // A tag such as "de-DE.UTF-8" becomes "de-DE". The cut matters for the locale table, which
  // compares whole tags: "en-DE.UTF-8" would miss its entry there and count as plain English.
  std::string tag = GetPreferredLanguage();
  if (const size_t dot = tag.find('.'); dot != std::string::npos) tag.resize(dot);
  return tag;
}

/// The code of the explanation the dialog offers for a tag: its first two characters, except for the locales of
/// English speakers elsewhere, who are shown their country's language.
std::string ExplainedLanguageCode(const std::string& tag) {
  // The table has to be searched before the tag is shortened, because its entries all begin with
  // "en" and would look alike afterwards. A tag shorter than two characters comes back whole, and
  // an empty one gives an empty code.
  for (const auto& [locale, mapped] : kLocaleLanguages)
    if (tag == locale) return mapped;
  return tag.substr(0, 2);
}

// The two bracketed labels are placeholders that the dialog procedure overwrites when the dialog
// opens. The check box texts are real: they stay as written here until a language is known, and
// then ShowLanguageDescription replaces them.
const DialogTemplate kAskLanguage{IDD_ASKLANG, "Set Moravelle's Language for Tooltips and, optionally, other items",
                                  dlg::kPopup,
                                  dlg::Rows{
                                      {dlg::Label("Language"), dlg::Combo(IDC_PREF_TTTLANGUAGE).Sized(140)},
                                      {dlg::Label("(english)", {}, IDC_ASKLANG_ENGL).Sized(260, 60)},
                                      {dlg::Label("(translated)", {}, IDC_ASKLANG_TRANS).Sized(260, 60)},
                                      {dlg::Check(IDC_PREF_TTTDODIALOG, "Translate much of the user interface")},
                                      {dlg::Check(IDC_PREF_TTTDOMENUS, "Translate menus")},
                                      {dlg::Check(IDC_PREF_TTTDOSCRIPT, "Translate script names")},
                                      dlg::OkCancel(),
                                  }};

// Used both on opening with a stored language and on each change of the drop-down. For a name
// without a row, the translated text is cleared and the check boxes return to English, so nothing
// of the previously shown language remains.
void ShowLanguageDescription(HWND dialog, const std::string& name) {
  const LanguageDescription* row = FindByName(name);
  const bool written = row && *row->explanation;
  SetDlgItemStr(dialog, IDC_ASKLANG_TRANS, written ? row->explanation : "");
  // A copy is needed because SplitFirstSentence removes what it hands out.
  std::string options = written ? row->options : kEnglishOptions, sentence;
  // This order must follow the order of the sentences in the options text. If the text runs out
  // early, the boxes left over get empty labels.
  for (const int id : {IDC_PREF_TTTDODIALOG, IDC_PREF_TTTDOMENUS, IDC_PREF_TTTDOSCRIPT}) {
    SplitFirstSentence(options, sentence);
    SetDlgItemStr(dialog, id, sentence);
  }
}

/// The drop-down's entries: "English", then the tooltip languages by their English names.
std::vector<std::string>& ListedNames() {
  // The dialog procedure is a plain function that keeps nothing between messages, so the list
  // lives here. It must remain the very list the drop-down was filled from, as later messages use
  // the selected position as an index into it.
  static std::vector<std::string> names;
  return names;
}

// Nothing is stored while the user tries out languages: a change of selection just swaps the
// texts, and the preferences are written in the IDOK branch alone.
INT_PTR AskLanguageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      open_adjust(dialog, IDD_ASKLANG);
      SetDlgItemStr(dialog, IDC_ASKLANG_ENGL, kEnglishExplanation);
      // Empty means that no language was chosen or that English was, since OK stores English as an
      // empty text.
      const std::string chosen = PrefText(Pref::ttlanguage);
      // Before a language is chosen, the explanation is offered in the one the user likely reads; the check boxes
      // keep their English labels.
      if (chosen.empty()) {
        // With the tag "en-CH" this shows the German explanation, with "en-GB" the English one a
        // second time, and with a language that has no row an empty text.
        const LanguageDescription* row = FindByCode(ExplainedLanguageCode(PreferredTag()));
        SetDlgItemStr(dialog, IDC_ASKLANG_TRANS, row ? row->explanation : "");
      } else {
        ShowLanguageDescription(dialog, chosen);
      }
      // Read anew at each opening and before the selection is worked out, so that the positions
      // belong to the current set of language files.
      ListedNames() = ListInterfaceLanguages();
      // Entry 0 is "English", which therefore stays selected when the preference is empty or names
      // a language that is no longer listed.
      int current = 0;
      for (size_t index = 0; index < ListedNames().size(); ++index)
        if (EqualsNoCase(ListedNames()[index], chosen)) current = int(index);
      if (Boxer* box = Boxer::Find(dialog, IDC_PREF_TTTLANGUAGE)) box->SetTexts(ListedNames(), current);
      const std::pair<int, PrefId> checks[] = {{IDC_PREF_TTTDODIALOG, Pref::ttDialogs},
                                               {IDC_PREF_TTTDOMENUS, Pref::ttMenus},
                                               {IDC_PREF_TTTDOSCRIPT, Pref::ttScripts}};
      for (const auto& [id, pref] : checks)
        if (auto* box = Widget::Find<CheckBox>(dialog, id)) box->SetChecked(PrefBool(pref));
      ReportUIEvent(IDD_ASKLANG, dialog, UIEventType::DialogOpened);
      return 1;
    }
    // Reported here and not next to EndDialog, so that OK and Cancel both pair the opening event
    // with one closing event.
    case WM_DESTROY: ReportUIEvent(IDD_ASKLANG, dialog, UIEventType::DialogClosed); return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // Declared before the branches so that it lives until the command has been handled,
      // whichever branch runs.
      const UIEventScope report(id, dialog);
      if (id == IDC_PREF_TTTLANGUAGE && HIWORD(wParam) == CBN_SELCHANGE) {
        // The bounds check covers a box with nothing selected as well as an index beyond the list.
        const int index = Boxer::Find(dialog, id)->CurrentId();
        if (index >= 0 && index < int(ListedNames().size()))
          ShowLanguageDescription(dialog, ListedNames()[size_t(index)]);
      } else if (id == IDOK) {
        const int index = Boxer::Find(dialog, IDC_PREF_TTTLANGUAGE)->CurrentId();
        // Index 0 is left out on purpose: "English" is stored as an empty text, just like no
        // selection. With the list "English", "Czech", "French", index 2 stores "French" and index
        // 0 stores "".
        const std::string name = index > 0 && index < int(ListedNames().size()) ? ListedNames()[size_t(index)] : "";
        // Opened before the first preference is written and accepted after the last, so that the
        // language, the three switches and the question flag form one change.
        PresetTransaction transaction;
        const WFPrefs prefs;
        prefs.SetString(Pref::ttlanguage, name);
        const std::pair<int, PrefId> checks[] = {{IDC_PREF_TTTDOMENUS, Pref::ttMenus},
                                                 {IDC_PREF_TTTDOSCRIPT, Pref::ttScripts},
                                                 {IDC_PREF_TTTDODIALOG, Pref::ttDialogs}};
        for (const auto& [control, pref] : checks)
          prefs.SetInt(pref, Widget::Find<CheckBox>(dialog, control)->IsChecked() ? 1 : 0);
        // Cleared on OK even when English was kept, since that is an answer too. Cancel leaves the
        // flag as it was.
        prefs.SetInt(Pref::askAboutLanguage, 0);
        transaction.Accept("Change Preferences");
        EndDialog(dialog, IDOK);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return 0;
    }
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

// Moves the first sentence, with its closing mark, from the text into the second argument.
// Repeated calls walk through the text: "Translate menus. Translate script names." gives
// "Translate menus." and leaves "Translate script names.", and the next call leaves the text
// empty. The two arguments must be different strings.
void SplitFirstSentence(std::string& text, std::string& sentence) {
  size_t stop = std::string::npos, length = 0;
  // The first kind of mark found anywhere in the text wins, even if another kind stands earlier.
  // The space has to come last, for Thai: placed sooner, it would cut English after "Translate".
  for (const std::string_view separator : {".", "\u3002", "\u0964", " "}) {
    stop = text.find(separator);
    if (stop != std::string::npos) {
      // The ideographic full stop and the danda take several bytes each in UTF-8, so the length
      // must come from the separator; adding 1 would split the character.
      length = separator.size();
      break;
    }
  }
  // A text without any separator is one last sentence, as with the third Thai part. An empty text
  // ends here too and gives an empty sentence.
  if (stop == std::string::npos) {
    sentence = std::exchange(text, {});
    return;
  }
  sentence = text.substr(0, stop + length);
  // Blanks after the mark are dropped so that the next sentence does not begin with one. Chinese
  // and Japanese have none there, and the loop then does nothing.
  size_t rest = stop + length;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  text.erase(0, rest);
}

// The result is never empty, and "English" must stay first: the dialog treats position 0 as the
// untranslated choice. The language files follow in the order in which TooltipLanguages gives
// them.
std::vector<std::string> ListInterfaceLanguages() {
  std::vector<std::string> names{"English"};
  for (const LanguageFile& file : TooltipLanguages()) names.push_back(file.name);
  return names;
}

// For display only: the lookups and the stored preference use the plain English name, which the
// combined form would not match.
std::string LanguageDisplayName(const std::string& englishName) {
  static const std::map<std::string, std::string> native{
      {"Chinese", "简体中文"},      {"Croatian", "Hrvatski"}, {"Czech", "Čeština"},   {"Danish", "Dansk"},
      {"Dutch", "Nederlands"},      {"Filipino", "Filipino"}, {"Finnish", "Suomi"},   {"French", "Français"},
      {"German", "Deutsch"},        {"Greek", "Ελληνικά"},    {"Hindi", "हिन्दी"},     {"Italian", "Italiano"},
      {"Japanese", "日本語"},       {"Korean", "한국어"},     {"Norwegian", "Norsk"}, {"Polish", "Polski"},
      {"Portuguese", "Português"},  {"Romanian", "Română"},   {"Russian", "Русский"}, {"Spanish", "Español"},
      {"Swedish", "Svenska"},       {"Thai", "ไทย"},          {"Turkish", "Türkçe"},  {"Ukrainian", "Українська"},
      {"Vietnamese", "Tiếng Việt"},
  };
  const auto found = native.find(englishName);
  // "German" becomes "Deutsch (German)". "Filipino" has the same name in both languages and is not
  // doubled, and a name outside the map, such as "English", is returned unchanged.
  if (found == native.end() || found->second == englishName) return englishName;
  return found->second + " (" + englishName + ")";
}

// Goes by the language part of the tag and does not consult kLocaleLanguages, unlike the dialog's
// explanation: "en-US" gives "English" here. "pt-BR.UTF-8" gives "Portuguese", and a tag without a
// matching row gives an empty string.
std::string SuggestedLanguageName(std::string_view tag) {
  if (const size_t dot = tag.find('.'); dot != std::string_view::npos) tag = tag.substr(0, dot);
  const LanguageDescription* row = FindByCode(std::string(tag.substr(0, 2)));
  return row ? row->name : "";
}

std::string SuggestedLanguageName() { return SuggestedLanguageName(PreferredTag()); }

// Returns a new table that belongs to the caller, or null if no file has that name or its file
// cannot be read. Capitals do not matter in the name. The first file that matches decides: after a
// failed read no other file is tried.
std::unique_ptr<LanguageTable> LoadLanguagePreview(const std::string& name) {
  for (const LanguageFile& file : TooltipLanguages()) {
    if (!EqualsNoCase(file.name, name)) continue;
    auto table = std::make_unique<LanguageTable>();
    table->Build();
    if (!table->ReadCsv(file.path, false)) return nullptr;
    return table;
  }
  return nullptr;
}

// Blocks until the dialog is closed. True means OK, and by then the preferences have already been
// written; Cancel gives false.
bool RunLanguageDialog() { return DialogBoxParam(kAskLanguage, GetActiveWindow(), AskLanguageDlgProc) == IDOK; }

// The community language and the tooltip language are separate settings with separate preferences,
// and the first is loaded whether or not the second follows. Without a tooltip language the
// function ends early, so neither its font is loaded nor its settings are recorded.
void StartLanguages(HMENU mainMenu, HMENU rightClickMenu) {
  if (LoadCommunityLanguage(mainMenu)) LogUsageEvent("CommunityLanguage", "Language", PrefText(Pref::language));
  const auto tooltips = StartInterfaceLanguage(mainMenu, rightClickMenu);
  if (!tooltips) return;
  LoadLanguageFont(tooltips->path);
  const auto yesNo = [](PrefId pref) { return std::string(PrefBool(pref) ? "yes" : "no"); };
  RecordUsage("LanguageSettings", {{"Language", PrefText(Pref::ttlanguage)},
                                   {"Menus", yesNo(Pref::ttMenus)},
                                   {"Scripts", yesNo(Pref::ttScripts)},
                                   {"Dialogs", yesNo(Pref::ttDialogs)}});
}

// The use is logged before the name is asked for, so attempts that are then cancelled count as
// well. Leaving either the name prompt or the file chooser writes nothing.
void SaveLanguageTemplate(HWND owner) {
  LogUsageEvent("Menu", "Operation", "NewLanguage");
  std::string name;
  if (!PromptForText(name)) return;
  // This is the suggestion the file chooser starts from: the name "Basque" proposes
  // "scripts/Basque.xml" in the application folder. The name itself goes into the template
  // separately, so choosing another file name does not change it.
  std::string path = ApplicationFolder() + "/scripts/" + name + ".xml";
  if (!ChooseFileName(true, path, {{"XML File", "*.xml"}}, "Set the file name in which to save the language", owner))
    return;
  // As before, a template that cannot be written is not reported: nothing else depends on it.
  WriteCommunityTemplate(path, name, owner ? GetMenu(owner) : nullptr, RightClickMenu());
}
