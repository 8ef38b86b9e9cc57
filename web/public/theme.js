// Sets the stored theme before the first paint; runs as a file of its own
// because the page's content policy refuses inline scripts.
try {
  var theme = window.localStorage.getItem("jeq-theme");
  if (theme === "light" || theme === "dark") document.documentElement.setAttribute("data-theme", theme);
} catch (_) {}
