import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { applyTheme } from "../theme";
import { ProjectPicker } from "./ProjectPicker";
import { WorkspaceView } from "./WorkspaceView";

type Screen = { is: "loading" } | { is: "picker" } | { is: "workspace"; path: string; note: string | null };

// Picks the screen. The walkthrough is not built yet, so a first start shows
// the picker too.
export function DesktopApp() {
  const [screen, setScreen] = useState<Screen>({ is: "loading" });

  useEffect(() => {
    invoke("settings", {}).then(
      (settings) => {
        applyTheme(settings.theme);
        setScreen({ is: "picker" });
      },
      () => setScreen({ is: "picker" }),
    );
  }, []);

  if (screen.is === "loading") return <div className="blank" />;
  if (screen.is === "workspace")
    return <WorkspaceView key={screen.path} path={screen.path} note={screen.note} onClose={() => setScreen({ is: "picker" })} />;
  return <ProjectPicker onOpen={(path, note) => setScreen({ is: "workspace", path, note })} />;
}
