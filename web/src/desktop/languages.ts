// The walkthrough's greeting table: each language named in itself, with a
// greeting and the product's introduction in that language.
export interface Language {
  code: string;
  name: string;
  greeting: string;
  intro: string;
  rtl: boolean;
}

const row = (code: string, name: string, greeting: string, intro: string, rtl = false): Language => ({ code, name, greeting, intro, rtl });

export const LANGUAGES: readonly Language[] = [
  row("en", "English", "hello",
    "jeq gives you observability in this new era of AI agents. jeq monitors your repos and tells you the story of what’s going on. Its blazingly fast static analysis finds issues that you and your agents can take action on."),
  row("de", "Deutsch", "hallo",
    "jeq gibt dir Beobachtbarkeit in dieser neuen Ära der KI-Agenten. jeq überwacht deine Repos und erzählt dir die Geschichte dessen, was gerade passiert. Seine rasend schnelle statische Analyse findet Probleme, um die du und deine Agenten sich kümmern können."),
  row("es", "Español", "hola",
    "jeq te da observabilidad en esta nueva era de agentes de IA. jeq vigila tus repos y te cuenta la historia de lo que está pasando. Su análisis estático, rapidísimo, encuentra problemas sobre los que tú y tus agentes pueden actuar."),
  row("fr", "Français", "bonjour",
    "jeq vous offre l’observabilité en cette nouvelle ère des agents d’IA. jeq surveille vos dépôts et vous raconte l’histoire de ce qui s’y passe. Son analyse statique ultra-rapide trouve des problèmes sur lesquels vous et vos agents pouvez agir."),
  row("it", "Italiano", "ciao",
    "jeq ti dà osservabilità in questa nuova era di agenti IA. jeq monitora i tuoi repository e ti racconta la storia di ciò che sta succedendo. La sua analisi statica velocissima trova problemi su cui tu e i tuoi agenti potete intervenire."),
  row("nl", "Nederlands", "hallo",
    "jeq geeft je inzicht in dit nieuwe tijdperk van AI-agents. jeq houdt je repo’s in de gaten en vertelt je het verhaal van wat er gebeurt. De razendsnelle statische analyse vindt problemen waar jij en je agents mee aan de slag kunnen."),
  row("pt", "Português", "olá",
    "O jeq dá a você observabilidade nesta nova era de agentes de IA. O jeq monitora seus repositórios e conta a história do que está acontecendo. Sua análise estática extremamente rápida encontra problemas sobre os quais você e seus agentes podem agir."),
  row("tr", "Türkçe", "merhaba",
    "jeq, yapay zekâ ajanlarının bu yeni çağında sana gözlemlenebilirlik sunar. jeq depolarını izler ve neler olup bittiğinin hikâyesini anlatır. Son derece hızlı statik analizi, senin ve ajanlarının harekete geçebileceği sorunları bulur."),
  row("ru", "Русский", "привет",
    "jeq даёт вам наблюдаемость в новую эпоху ИИ-агентов. jeq следит за вашими репозиториями и рассказывает, что в них происходит. Его молниеносный статический анализ находит проблемы, которыми можете заняться вы и ваши агенты."),
  row("hi", "हिन्दी", "नमस्ते",
    "jeq आपको AI एजेंटों के इस नए दौर में ऑब्ज़र्वेबिलिटी देता है। jeq आपकी रिपॉज़िटरी पर नज़र रखता है और बताता है कि उनमें क्या चल रहा है। इसका बेहद तेज़ स्टैटिक विश्लेषण ऐसी समस्याएँ ढूँढता है जिन पर आप और आपके एजेंट कार्रवाई कर सकते हैं।"),
  row("ja", "日本語", "こんにちは",
    "jeq は、AI エージェントの新しい時代にオブザーバビリティをもたらします。jeq はあなたのリポジトリを見守り、いま何が起きているのかを物語として伝えます。圧倒的に速い静的解析が、あなたとエージェントが対処できる問題を見つけ出します。"),
  row("ko", "한국어", "안녕하세요",
    "jeq는 AI 에이전트의 새로운 시대에 관측 가능성을 제공합니다. jeq는 저장소를 지켜보며 무슨 일이 일어나고 있는지 이야기해 줍니다. 엄청나게 빠른 정적 분석으로 당신과 에이전트가 조치할 수 있는 문제를 찾아냅니다."),
  row("zh", "中文", "你好",
    "在这个 AI 智能体的新时代，jeq 为你带来可观测性。jeq 监控你的代码仓库，讲述其中正在发生的故事。它极速的静态分析会找出你和你的智能体可以着手处理的问题。"),
  row("ar", "العربية", "مرحباً",
    "يمنحك jeq قابلية المراقبة في هذا العصر الجديد من وكلاء الذكاء الاصطناعي. يراقب jeq مستودعاتك ويروي لك قصة ما يجري فيها. ويكشف تحليله الساكن فائق السرعة عن مشكلات يمكنك أنت ووكلاؤك التعامل معها.",
    true),
];

const ENGLISH = LANGUAGES[0];

export function languageOf(code: string): Language {
  return LANGUAGES.find((l) => l.code === code) ?? ENGLISH;
}

// The first preferred language whose primary subtag the table holds.
export function preferredLanguage(preferred: readonly string[]): Language {
  for (const tag of preferred) {
    const primary = tag.split("-")[0].toLowerCase();
    const found = LANGUAGES.find((l) => l.code === primary);
    if (found) return found;
  }
  return ENGLISH;
}
