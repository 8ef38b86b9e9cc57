import { useEffect, useState } from "react";
import { inShell, invoke } from "./bridge";

// Until the desktop screens land, the page shows what the native side
// answers to one command, which proves the whole road there and back.
export function App() {
  const [version, setVersion] = useState<string>("");
  const [answer, setAnswer] = useState<string>("…");

  useEffect(() => {
    if (!inShell()) {
      setAnswer("Running in a browser: the commands need the desktop build.");
      return;
    }
    invoke<string>("plugin:app|version").then(setVersion, () => setVersion(""));
    invoke<unknown>("settings").then(
      (value) => setAnswer(JSON.stringify(value)),
      (error) => setAnswer(String(error)),
    );
  }, []);

  return (
    <main className="frame">
      <h1 className="product">jeq</h1>
      <p className="version" data-jeq="version">{version}</p>
      <p className="answer" data-jeq="answer">{answer}</p>
    </main>
  );
}
