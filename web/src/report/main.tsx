// No StrictMode: it runs effects twice, and the report's effects start
// requests and workers that must go once.
import { createRoot } from "react-dom/client";
import "../fonts.css";
import "../palette.css";
import { Report } from "./Report";

const root = document.getElementById("root");
if (root) createRoot(root).render(<Report />);
