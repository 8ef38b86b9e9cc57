// No StrictMode: it runs effects twice, and the page's effects send commands
// that must go once.
import { createRoot } from "react-dom/client";
import { DesktopApp } from "./desktop/DesktopApp";
import "./fonts.css";
import "./palette.css";
import "./style.css";

const root = document.getElementById("root");
if (root) {
  root.classList.remove("blank");
  createRoot(root).render(<DesktopApp />);
}
