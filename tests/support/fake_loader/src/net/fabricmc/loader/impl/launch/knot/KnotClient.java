package net.fabricmc.loader.impl.launch.knot;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * A stand-in for the Fabric loader's client entry point, launched by the
 * launcher's real launch pipeline in tests. It leaves a mark the fake game
 * records (the system property "fakeloader.main") and hands over to the
 * game's main class with the arguments unchanged.
 */
public final class KnotClient {
    private static final String GAME_MAIN = "net.minecraft.client.main.Main";

    private KnotClient() {}

    public static void main(String[] args) throws Throwable {
        System.setProperty("fakeloader.main", KnotClient.class.getName());
        Method main = Class.forName(GAME_MAIN).getMethod("main", String[].class);
        try {
            main.invoke(null, (Object) args);
        } catch (InvocationTargetException e) {
            throw e.getCause();
        }
    }
}
